#pragma once

namespace TarvelDevice {
namespace Common {
class SoftwareVersion;
class WebRequest;
} // namespace Common

namespace Metrics {

class MetricEvent;

// Collects event lines and builds the request that uploads them to the device-event
// service. Without an anonymous serial number the request is marked for signing with the
// device credentials.
class UploadMetricsRequest {
public:
    UploadMetricsRequest();
    ~UploadMetricsRequest();
    UploadMetricsRequest(const UploadMetricsRequest&) = delete;
    UploadMetricsRequest& operator=(const UploadMetricsRequest&) = delete;

    // The empty key is accepted and sends no "key" parameter.
    bool setKey(const char* key);
    void setSoftwareVersion(const Common::SoftwareVersion& version);
    // For a device without credentials: upload anonymously under this serial number.
    // A serial number needs a device type as well.
    bool setAnonymousSerialNumber(const char* serialNumber);
    bool setDeviceType(const char* deviceType);
    // Appends the event's line; an invalid event is skipped.
    bool addEvent(const MetricEvent& event);

    bool isValid() const;
    // Built on the first call on a valid request and owned by this object; later calls
    // return the same request, so events added afterwards do not reach it.
    Common::WebRequest* getWebRequest();

private:
    class Impl;
    Impl* m_impl;
};

} // namespace Metrics
} // namespace TarvelDevice
