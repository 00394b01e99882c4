#pragma once

#include <cstdint>
#include <memory>

#include <QVector>

#include "app/services/OwnedDevice.h"
#include "app/services/ProductServiceResponseParser.h"

namespace PWG {

// The owned-device list: the devices in answer order, none selected.
class GetDevicesResponse {
public:
    QVector<OwnedDevice> getOwnedDevices() const { return m_ownedDevices; }
    int32_t getStatusCode() const { return m_statusCode; }

    void addOwnedDevice(const OwnedDevice& device) { m_ownedDevices.append(device); }
    void setStatusCode(int32_t statusCode) { m_statusCode = statusCode; }

private:
    QVector<OwnedDevice> m_ownedDevices;
    int32_t m_statusCode = 0;
};

// Parses the answer of "/GetListOfOwnedDevices".
class GetDevicesResponseParser : public ProductServiceResponseParser {
public:
    GetDevicesResponseParser();
    ~GetDevicesResponseParser() override;

    // Null whenever the parse failed.
    const GetDevicesResponse* getResponse() const;

protected:
    void parseResponseObject(Json::Value& object, int32_t statusCode) override;

private:
    std::unique_ptr<GetDevicesResponse> m_response;
};

} // namespace PWG
