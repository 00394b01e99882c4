/*
 * Builds the HTTPS POST that asks the to-do service for the device's pending items. The setters
 * check their input and store it in a private Impl; getWebRequest then tests isValid, lets
 * Impl::build write the stored values as an XML body, and keeps the result in the Impl. A pull
 * reason must be set before getWebRequest can succeed, while the versions and the time offset may
 * be left alone. Copying a request duplicates the whole Impl, so two requests share no state.
 */
#include "devicesdk/todo/GetTodoItemsRequest.h"

#include <memory>
#include <string>

#include "devicesdk/common/DefaultServiceHosts.h"
#include "devicesdk/common/Log.h"
#include "devicesdk/common/SoftwareVersion.h"
#include "devicesdk/common/SoftwareVersions.h"
#include "devicesdk/common/WebRequest.h"
#include "devicesdk/common/XMLFormatter.h"

using TarvelDevice::Common::DefaultServiceHosts;
using TarvelDevice::Common::Log;
using TarvelDevice::Common::SoftwareVersion;
using TarvelDevice::Common::SoftwareVersions;
using TarvelDevice::Common::WebRequest;
using TarvelDevice::Common::XMLFormatter;

namespace TarvelDevice {
namespace Todo {

namespace {

// Doubles as the validity test: setPullReason and isValid treat a null result as "not a usable
// reason". PullReasonUnset and integers outside the enum end in the default case, so a new reason
// needs a case here before it can be set or sent.
const char* pullReasonText(PullReason reason) {
    switch (reason) {
    case Customer:
        return "Customer";
    case NetworkStartup:
        return "NetworkStartup";
    case Poll:
        return "Poll";
    case Scheduled:
        return "Scheduled";
    case TPH:
        return "TPH";
    default:
        return nullptr;
    }
}

void addTextElement(XMLFormatter& formatter, const char* name, const char* text) {
    formatter.startNode(name);
    formatter.addText(text);
    formatter.endNode(name);
}

} // namespace

// A request on which setSoftwareVersions was never called reaches this with null, so its build
// logs the warning and still goes on without the element.
void addSoftwareVersions(XMLFormatter& formatter, const SoftwareVersions* versions) {
    if (versions == nullptr) {
        Log::warn("%s: passed null software version. Could not add.",
                  "TarvelDevice::Todo::addSoftwareVersions");
        return;
    }
    const unsigned int count = versions->getNumVersions();
    if (count == 0) {
        return;
    }
    formatter.startNode("softwareVersions");
    for (unsigned int i = 0; i < count; ++i) {
        formatter.startNode("softwareVersion");
        formatter.addAttribute("name", versions->getVersionName(i));
        formatter.addAttribute("value", versions->getVersionValue(i));
        formatter.endNode("softwareVersion");
    }
    formatter.endNode("softwareVersions");
}

// A null pointer among these members means "not set"; build leaves the matching element out of the
// body.
class GetTodoItemsRequest::Impl {
public:
    std::unique_ptr<SoftwareVersions> softwareVersions;
    std::unique_ptr<SoftwareVersion> versionNumber;
    std::unique_ptr<SoftwareVersion> patchNumber;
    // Sent even when it was never set, as the text "0".
    int localTimeOffset = 0;
    // The starting value has no protocol text, which keeps a fresh request invalid until
    // setPullReason succeeds.
    PullReason pullReason = PullReasonUnset;
    // Filled by the const getWebRequest; that compiles because constness of the outer object does
    // not extend through the m_impl pointer.
    std::unique_ptr<WebRequest> webRequest;

    Impl() = default;
    Impl(const Impl& other) { *this = other; }
    // The unique_ptr members rule out a generated copy, so each field is copied by hand. A field
    // added to Impl must be added here too, or copies silently lose it; the copy constructor also
    // relies on this operator.
    Impl& operator=(const Impl& other) {
        softwareVersions = copyOf(other.softwareVersions);
        versionNumber = copyOf(other.versionNumber);
        patchNumber = copyOf(other.patchNumber);
        localTimeOffset = other.localTimeOffset;
        pullReason = other.pullReason;
        webRequest = copyOf(other.webRequest);
        return *this;
    }

    // Gives the copy its own object, and keeps null as null so that "not set" survives copying.
    template <class T> static std::unique_ptr<T> copyOf(const std::unique_ptr<T>& value) {
        return value ? std::make_unique<T>(*value) : nullptr;
    }

    std::unique_ptr<WebRequest> build() const;
};

// Expects a request that passed isValid, since otherwise the reason text would be null. The
// software versions are written beside "parameters", not inside it. Returns null when the
// formatter yields no text.
std::unique_ptr<WebRequest> GetTodoItemsRequest::Impl::build() const {
    XMLFormatter formatter;
    formatter.startNode("request");
    formatter.startNode("parameters");
    if (versionNumber) {
        addTextElement(formatter, "software_rev", versionNumber->getString());
    }
    if (patchNumber) {
        addTextElement(formatter, "patch_rev", patchNumber->getString());
    }
    // The temporary string lives until the end of this statement, so its c_str pointer is good for
    // the whole call. An offset of -480 is written as "-480".
    addTextElement(formatter, "device_lto", std::to_string(localTimeOffset).c_str());
    addTextElement(formatter, "reason", pullReasonText(pullReason));
    formatter.endNode("parameters");
    addSoftwareVersions(formatter, softwareVersions.get());
    formatter.endNode("request");
    const char* body = formatter.createUtf8String();
    if (body == nullptr) {
        return nullptr;
    }

    auto request = std::make_unique<WebRequest>();
    request->setProtocol(Common::https);
    request->setHost(DefaultServiceHosts::getHost(DefaultServiceHosts::kTodoHostKey).c_str());
    request->setPath("/MerloTodoListProxy/getItems");
    request->setVerb(Common::POST);
    request->setHeader("Content-Type", "text/xml");
    request->setHeader("Expect", "");
    request->setBody(body);
    request->setAuthenticationRequired(true);
    return request;
}

GetTodoItemsRequest::GetTodoItemsRequest() : m_impl(new Impl) {}

GetTodoItemsRequest::GetTodoItemsRequest(const GetTodoItemsRequest& other)
    : m_impl(new Impl(*other.m_impl)) {}

GetTodoItemsRequest& GetTodoItemsRequest::operator=(const GetTodoItemsRequest& other) {
    // Skips pointless copying when an object is assigned to itself. Otherwise the existing Impl is
    // overwritten in place, so m_impl never changes after construction.
    if (this != &other) {
        *m_impl = *other.m_impl;
    }
    return *this;
}

// Defined here because Impl is a complete type only in this file; the header merely declares it.
GetTodoItemsRequest::~GetTodoItemsRequest() {
    delete m_impl;
}

bool GetTodoItemsRequest::setLocalTimeOffset(int minutes) {
    // Both limits are accepted: 1440 is 24 * 60, one full day either way, so 1440 passes and 1441
    // is refused. A refusal keeps the earlier offset.
    if (minutes < -1440 || minutes > 1440) {
        Log::error("%s: offset is out of range. Cannot be set.",
                   "TarvelDevice::Todo::GetTodoItemsRequest::setLocalTimeOffset");
        return false;
    }
    m_impl->localTimeOffset = minutes;
    return true;
}

// PullReasonUnset is refused as well, so a reason once set can be replaced through this method but
// not cleared.
bool GetTodoItemsRequest::setPullReason(PullReason reason) {
    if (pullReasonText(reason) == nullptr) {
        Log::error("%s: Invalid pull reason. Cannot be set.",
                   "TarvelDevice::Todo::GetTodoItemsRequest::setPullReason");
        return false;
    }
    m_impl->pullReason = reason;
    return true;
}

// Returns nothing, so a refusal shows only in the log. The earlier version, or none, stays in
// place, and the request can still be built because the version is optional.
void GetTodoItemsRequest::setVersionNumber(const SoftwareVersion& version) {
    if (!version.isValid()) {
        Log::error("%s: version number is invalid. Cannot be set.",
                   "TarvelDevice::Todo::GetTodoItemsRequest::setVersionNumber");
        return;
    }
    m_impl->versionNumber = std::make_unique<SoftwareVersion>(version);
}

void GetTodoItemsRequest::setPatchNumber(const SoftwareVersion& version) {
    if (!version.isValid()) {
        Log::error("%s: patch number is invalid. Cannot be set.",
                   "TarvelDevice::Todo::GetTodoItemsRequest::setPatchNumber");
        return;
    }
    m_impl->patchNumber = std::make_unique<SoftwareVersion>(version);
}

// Takes any list without a check; an empty one passes the null test in addSoftwareVersions and
// adds no element.
void GetTodoItemsRequest::setSoftwareVersions(const SoftwareVersions& versions) {
    m_impl->softwareVersions = std::make_unique<SoftwareVersions>(versions);
}

bool GetTodoItemsRequest::isValid() const {
    if (pullReasonText(m_impl->pullReason) == nullptr) {
        Log::warn("%s: returning false because a valid pull reason was not set.",
                  "TarvelDevice::Todo::GetTodoItemsRequest::isValid");
        return false;
    }
    return true;
}

WebRequest* GetTodoItemsRequest::getWebRequest() const {
    static const char* const kName = "TarvelDevice::Todo::GetTodoItemsRequest::getWebRequest";
    // Runs on every call, before the cached request is considered.
    if (!isValid()) {
        Log::error("%s: Cannot construct a WebRequest because the GetTodoItemsRequest is invalid. "
                   "(See previous warnings from GetTodoItemsRequest::isValid for details.)",
                   kName);
        return nullptr;
    }
    if (!m_impl->webRequest) {
        m_impl->webRequest = m_impl->build();
        // A failed build leaves the cache empty, so the next call tries again.
        if (!m_impl->webRequest) {
            Log::error("%s: Cannot construct a WebRequest because the request body could not be "
                       "written.",
                       kName);
            return nullptr;
        }
        Log::info("%s: A web request has been constructed.", kName);
    }
    return m_impl->webRequest.get();
}

} // namespace Todo
} // namespace TarvelDevice
