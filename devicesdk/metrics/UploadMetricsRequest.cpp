/*
 * Gathers rendered event lines and optional device details, then turns them into one HTTPS POST.
 * The setters and addEvent only fill in state; getWebRequest checks it, picks the anonymous or the
 * authenticated form, and puts an envelope block before the events. The request is built once and
 * kept, so everything it should carry must be set before the first successful getWebRequest call.
 */
#include "devicesdk/metrics/UploadMetricsRequest.h"

#include <memory>
#include <string>

#include "devicesdk/common/DefaultServiceHosts.h"
#include "devicesdk/common/Log.h"
#include "devicesdk/common/RequestValidationHelper.h"
#include "devicesdk/common/SoftwareVersion.h"
#include "devicesdk/common/WebRequest.h"
#include "devicesdk/metrics/MetricEvent.h"

using TarvelDevice::Common::DefaultServiceHosts;
using TarvelDevice::Common::Log;
using TarvelDevice::Common::RequestValidationHelper;
using TarvelDevice::Common::SoftwareVersion;
using TarvelDevice::Common::WebRequest;

namespace TarvelDevice {
namespace Metrics {

class UploadMetricsRequest::Impl {
public:
    // The lines of all accepted events, one after another in the order they were added.
    std::string events;
    std::string key;
    // Null until a valid version is set, and then no version header is sent.
    std::unique_ptr<SoftwareVersion> softwareVersion;
    std::string anonymousSerialNumber;
    std::string deviceType;
    std::unique_ptr<WebRequest> webRequest;
};

namespace {

// The block in front of the event lines: a one-file envelope of the log format.
std::string headerBlock(size_t eventsLength) {
    std::string block;
    block += "\n";
    block += "Files: messages.0\n";
    block += "------------------\n";
    block += "NELB/1.0 1\n";
    block += "\n";
    // Counts the event bytes alone, without this block: 40 bytes of events give "Content-Length:
    // 40" here, while the request body is longer by the size of the block.
    block += "Content-Length: " + std::to_string(eventsLength) + "\n";
    block += "Content-Name: Content\n";
    block += "Content-Encoding: text\n";
    block += "\n";
    return block;
}

} // namespace

UploadMetricsRequest::UploadMetricsRequest() : m_impl(new Impl) {}

UploadMetricsRequest::~UploadMetricsRequest() {
    delete m_impl;
}

bool UploadMetricsRequest::setKey(const char* key) {
    if (key == nullptr) {
        Log::info("UploadMetricsRequest: isValidKey: returning false because key is null.");
        Log::error("UploadMetricsRequest: setKey: Key is invalid. Cannot be set.");
        return false;
    }
    m_impl->key = key;
    return true;
}

void UploadMetricsRequest::setSoftwareVersion(const SoftwareVersion& version) {
    // With no return value, a refusal shows only in the log, and a version set earlier stays in
    // use.
    if (!version.isValid()) {
        Log::error("%s: software version is invalid. Cannot be set.",
                   "TarvelDevice::Metrics::UploadMetricsRequest::setSoftwareVersion");
        return;
    }
    m_impl->softwareVersion = std::make_unique<SoftwareVersion>(version);
}

bool UploadMetricsRequest::setAnonymousSerialNumber(const char* serialNumber) {
    // A refused number leaves the earlier one, if any, in place. Once one is stored, getWebRequest
    // takes the anonymous form, as no valid call here empties it again.
    if (!RequestValidationHelper::isValidDeviceSerialNumber(serialNumber)) {
        Log::error("%s: serial number is invalid. Cannot be set.",
                   "TarvelDevice::Metrics::UploadMetricsRequest::setAnonymousSerialNumber");
        return false;
    }
    m_impl->anonymousSerialNumber = serialNumber;
    return true;
}

bool UploadMetricsRequest::setDeviceType(const char* deviceType) {
    if (!RequestValidationHelper::isValidDeviceType(deviceType)) {
        Log::error("%s: device type is invalid. Cannot be set.",
                   "TarvelDevice::Metrics::UploadMetricsRequest::setDeviceType");
        return false;
    }
    m_impl->deviceType = deviceType;
    return true;
}

bool UploadMetricsRequest::addEvent(const MetricEvent& event) {
    const char* line = event.getEventLine();
    if (line == nullptr) {
        Log::error("UploadMetricsRequest: addEvent: event is invalid. Could not be added");
        return false;
    }
    // The text is copied, so the event may be changed or destroyed afterwards. Its line already
    // ends in a line feed, so no separator is needed; adding the same event twice sends it twice.
    m_impl->events += line;
    return true;
}

bool UploadMetricsRequest::isValid() const {
    // The rule runs one way: a device type without a serial number is valid, but getWebRequest
    // then doesn't send it. Having no events is valid too and gives a content length of 0.
    if (!m_impl->anonymousSerialNumber.empty() && m_impl->deviceType.empty()) {
        Log::warn("UploadMetricsRequest: isValid: returning false because if a valid anonymous "
                  "serial number is set then a valid device type must be set.");
        return false;
    }
    return true;
}

WebRequest* UploadMetricsRequest::getWebRequest() {
    // Checked even when a request already exists: setting a serial number without a device type
    // after the build makes this return null until the type is set.
    if (!isValid()) {
        Log::error("UploadMetricsRequest: getWebRequest: Cannot construct a WebRequest because "
                   "the UploadMetricsRequest is invalid. (See previous warnings from "
                   "UploadMetricsRequest::isValid for details.)");
        return nullptr;
    }
    // Changes made since the build are ignored here; a new set of events needs a new
    // UploadMetricsRequest.
    if (m_impl->webRequest) {
        return m_impl->webRequest.get();
    }

    auto request = std::make_unique<WebRequest>();
    request->setVerb(Common::POST);
    request->setProtocol(Common::https);
    request->setHost(DefaultServiceHosts::getHost(DefaultServiceHosts::kMetricsHostKey).c_str());
    request->setHeader("Content-Type", "LumoraDeviceLogs-1.0");
    request->setHeader("expect", "");
    // The serial number alone decides the form. With one, the request goes to the anonymous path
    // and carries the serial number and device type as headers; without one, it goes to the other
    // path and requires authentication.
    if (!m_impl->anonymousSerialNumber.empty()) {
        request->setPath("/DeviceEventProxy/MUVLogServlet");
        request->setHeader("X-Anonymous-Tag", m_impl->anonymousSerialNumber.c_str());
        request->setHeader("X-DeviceType", m_impl->deviceType.c_str());
    } else {
        request->setPath("/DeviceEventProxy/MessageLogServlet");
        request->setAuthenticationRequired(true);
    }
    if (!m_impl->key.empty()) {
        request->addQueryParameter("key", m_impl->key.c_str());
    }
    if (m_impl->softwareVersion) {
        request->setHeader("X-DeviceFirmwareVersion", m_impl->softwareVersion->getString());
    }
    // Joined only now because the block states the total event length, which is not known until
    // the last event is in.
    const std::string body = headerBlock(m_impl->events.size()) + m_impl->events;
    request->setBody(body.data(), static_cast<uint32_t>(body.size()));
    // Stored only once fully set up, so the early return above never hands out a half-built
    // request. Ownership stays here, and the returned pointer ends with this object.
    m_impl->webRequest = std::move(request);

    Log::info("UploadMetricsRequest: constructed a web request.");
    return m_impl->webRequest.get();
}

} // namespace Metrics
} // namespace TarvelDevice
