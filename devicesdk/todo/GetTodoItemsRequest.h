#pragma once

namespace TarvelDevice {
namespace Common {
class SoftwareVersion;
class SoftwareVersions;
class WebRequest;
class XMLFormatter;
} // namespace Common

namespace Todo {

// Why the device asks for its to-do list; the names are the protocol texts.
enum PullReason : int {
    Customer = 1,
    NetworkStartup = 2,
    Poll = 3,
    Scheduled = 4,
    TPH = 5,
    PullReasonUnset = 6,
};

// Writes one empty "softwareVersion" element per pair inside "softwareVersions"; an
// empty list writes nothing, a null list logs a warning and writes nothing.
void addSoftwareVersions(Common::XMLFormatter& formatter, const Common::SoftwareVersions* versions);

// The signed request that fetches the device's to-do list.
class GetTodoItemsRequest {
public:
    GetTodoItemsRequest();
    // Copies everything, a web request already built included (as an independent copy).
    GetTodoItemsRequest(const GetTodoItemsRequest& other);
    GetTodoItemsRequest& operator=(const GetTodoItemsRequest& other);
    ~GetTodoItemsRequest();

    // Minutes, -1440 to 1440.
    bool setLocalTimeOffset(int minutes);
    bool setPullReason(PullReason reason);
    void setVersionNumber(const Common::SoftwareVersion& version);
    void setPatchNumber(const Common::SoftwareVersion& version);
    void setSoftwareVersions(const Common::SoftwareVersions& versions);

    bool isValid() const;
    // Built on the first call on a valid request and owned by this object; later calls
    // return the same request, and later setter calls do not change it.
    Common::WebRequest* getWebRequest() const;

private:
    class Impl;
    Impl* m_impl;
};

} // namespace Todo
} // namespace TarvelDevice
