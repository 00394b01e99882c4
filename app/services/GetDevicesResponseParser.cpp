/*
 * Turns the JSON list of owned devices into OwnedDevice records, checking each entry in full
 * before adding it. The first bad entry stops the parse and marks the whole answer malformed, so
 * callers get either the complete list or no response. The status code is stored before anything
 * else and decides whether the list is read at all.
 */
#include "app/services/GetDevicesResponseParser.h"

#include <QDebug>
#include <json/json.h>

namespace PWG {

GetDevicesResponseParser::GetDevicesResponseParser()
    : ProductServiceResponseParser("GetDevicesResponseParser"),
      m_response(std::make_unique<GetDevicesResponse>()) {}

GetDevicesResponseParser::~GetDevicesResponseParser() = default;

const GetDevicesResponse* GetDevicesResponseParser::getResponse() const {
    return getParseError() == TarvelDevice::Common::ParseErrorNone ? m_response.get() : nullptr;
}

void GetDevicesResponseParser::parseResponseObject(Json::Value& object, int32_t statusCode) {
    static const char kFunction[] = "PWG::GetDevicesResponseParser::internalEndParse";
    m_response->setStatusCode(statusCode);
    // Status 102 means no devices and is not an error, so it goes on to the same shape check as 0.
    // Other codes leave without marking the answer malformed and add no devices.
    if (statusCode != 0 && statusCode != 102) {
        qCritical().noquote() << kFunction << "Service returned error code" << statusCode;
        return;
    }
    if (statusCode == 102) {
        qDebug().noquote() << kFunction << " Service  returned no devices. StatusCode"
                           << statusCode;
    }

    // The list must be the only root member left in the object, but its value may be null, which
    // counts as an empty list.
    if (object.size() != 1 || !object.isMember("ownedDevices") ||
        !(object["ownedDevices"].isArray() || object["ownedDevices"].isNull())) {
        setMalformed("Expected single root array element \"ownedDevices\".");
        return;
    }
    const Json::Value devices = object["ownedDevices"];
    // The isArray test ends the loop at once for a null list.
    for (Json::ArrayIndex i = 0; devices.isArray() && i < devices.size(); ++i) {
        const Json::Value& device = devices[i];
        const QByteArray index = QByteArray::number(i);
        // The isObject test has to come first, because JsonCpp's isMember may only be asked of an
        // object or null.
        if (!device.isObject() || !device.isMember("deviceName") ||
            !device.isMember("deviceSerialNumber") || !device.isMember("deviceCapabilities")) {
            setMalformed(
                QByteArray("Missing mandatory fields in device #" + index + ".").constData());
            return;
        }
        const Json::Value& name = device["deviceName"];
        const Json::Value& serial = device["deviceSerialNumber"];
        if (!name.isString() || !serial.isString()) {
            setMalformed(QByteArray("Type mismatch on mandatory fields in device #" + index + ".")
                             .constData());
            return;
        }
        const Json::Value& capabilities = device["deviceCapabilities"];
        // Further capabilities are ignored; only these three are required.
        if (!capabilities.isObject() || !capabilities.isMember("PDF_CONTENT_ENABLED") ||
            !capabilities.isMember("WAN_ENABLED") || !capabilities.isMember("WIFI_CAPABLE")) {
            setMalformed(QByteArray("Missing mandatory fields in the device capabilitieselement "
                                    "for the device #" +
                                    index + ".")
                             .constData());
            return;
        }
        const Json::Value& pdf = capabilities["PDF_CONTENT_ENABLED"];
        const Json::Value& wan = capabilities["WAN_ENABLED"];
        const Json::Value& wifi = capabilities["WIFI_CAPABLE"];
        // No conversion is made here: a 1 or "true" in place of a JSON boolean rejects the answer.
        if (!pdf.isBool() || !wan.isBool() || !wifi.isBool()) {
            setMalformed(QByteArray("Type mismatch on the mandatory fields in the device "
                                    "capabilitieselement for the device #" +
                                    index + ".")
                             .constData());
            return;
        }
        OwnedDevice owned;
        owned.deviceName = QString::fromStdString(name.asString());
        owned.deviceSerialNumber = QString::fromStdString(serial.asString());
        owned.isPdfCapable = pdf.asBool();
        owned.isWifiCapable = wifi.asBool();
        owned.isWanCapable = wan.asBool();
        // Devices added before a later entry fails stay in m_response, but getResponse then
        // withholds the whole object.
        m_response->addOwnedDevice(owned);
    }
}

} // namespace PWG
