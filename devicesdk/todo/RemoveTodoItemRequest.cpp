/*
 * Builds the HTTPS GET that reports to the to-do service how one item was handled. The caller
 * stores an item and a status, plus a failure code where one applies; getWebRequest checks that
 * the first two are present and turns them into query parameters. The finished request is cached
 * in the Impl, so the setters must be called before the first successful getWebRequest to have an
 * effect on it.
 */
#include "devicesdk/todo/RemoveTodoItemRequest.h"

#include <memory>
#include <string>

#include "devicesdk/common/DefaultServiceHosts.h"
#include "devicesdk/common/Log.h"
#include "devicesdk/common/WebRequest.h"
#include "devicesdk/todo/TodoItem.h"

using TarvelDevice::Common::DefaultServiceHosts;
using TarvelDevice::Common::Log;
using TarvelDevice::Common::WebRequest;

namespace TarvelDevice {
namespace Todo {

namespace {

// Gives the text sent as "complete_status" and also defines which statuses are allowed: setStatus
// refuses a status for which this returns null.
const char* statusText(TodoItemStatus status) {
    switch (status) {
    case COMPLETED:
        return "COMPLETED";
    case FAILED:
        return "FAILED";
    case UNRECOGNIZED:
        return "UNRECOGNIZED";
    case DEDUPED:
        return "DEDUPED";
    case FAIL_NORETRY:
        return "FAIL_NORETRY";
    default:
        return nullptr;
    }
}

} // namespace

class RemoveTodoItemRequest::Impl {
public:
    TodoItem item;
    bool itemSet = false;
    // Just an initial value; statusSet stays false until setStatus succeeds, so COMPLETED is not
    // reported by accident.
    TodoItemStatus status = COMPLETED;
    bool statusSet = false;
    std::string failureCode;
    std::unique_ptr<WebRequest> webRequest;
};

RemoveTodoItemRequest::RemoveTodoItemRequest() : m_impl(new Impl) {}

RemoveTodoItemRequest::~RemoveTodoItemRequest() {
    delete m_impl;
}

// Stores a deep copy, so the caller may change or destroy its item afterwards.
void RemoveTodoItemRequest::setTodoItem(const TodoItem& item) {
    m_impl->item = item;
    m_impl->itemSet = true;
}

bool RemoveTodoItemRequest::setStatus(TodoItemStatus status) {
    if (statusText(status) == nullptr) {
        Log::error("RemoveTodoItemRequest: setStatus: Unsupported status. Status not set.");
        return false;
    }
    m_impl->status = status;
    m_impl->statusSet = true;
    return true;
}

bool RemoveTodoItemRequest::isValidFailureCode(const char* failureCode) {
    if (failureCode == nullptr) {
        Log::info("RemoveTodoItemRequest: isValidFailureCode: returning false because failure "
                  "code is null.");
        return false;
    }
    return true;
}

bool RemoveTodoItemRequest::setFailureCode(const char* failureCode) {
    // Keeps null away from the std::string assignment below, which requires a real C string. A
    // refusal leaves the earlier code unchanged.
    if (!isValidFailureCode(failureCode)) {
        Log::error("RemoveTodoItemRequest: setFailureCode: Given failure code is invalid. Cannot "
                   "be set.");
        return false;
    }
    m_impl->failureCode = failureCode;
    return true;
}

// Looks at the item first and stops at the first gap, so a request lacking both logs just the item
// warning. A missing failure code does not make the request invalid.
bool RemoveTodoItemRequest::isValid() const {
    if (!m_impl->itemSet) {
        Log::warn("RemoveTodoItemRequest: isValid: returning false because a valid item has not "
                  "been set.");
        return false;
    }
    if (!m_impl->statusSet) {
        Log::warn("RemoveTodoItemRequest: isValid: returning false because a valid status has "
                  "not been set.");
        return false;
    }
    return true;
}

WebRequest* RemoveTodoItemRequest::getWebRequest() {
    if (!isValid()) {
        Log::error("RemoveTodoItemRequest: getWebRequest: Cannot construct a WebRequest because "
                   "the RemoveTodoItemRequest is invalid. (See previous warnings from "
                   "RemoveTodoItemRequest::isValid for details.)");
        return nullptr;
    }
    if (m_impl->webRequest) {
        return m_impl->webRequest.get();
    }

    const TodoItem& item = m_impl->item;
    // Not null here, because isValid requires a status that setStatus has accepted.
    const char* status = statusText(m_impl->status);
    auto request = std::make_unique<WebRequest>();
    request->setProtocol(Common::https);
    request->setHost(DefaultServiceHosts::getHost(DefaultServiceHosts::kTodoHostKey).c_str());
    request->setPath("/MerloTodoListProxy/removeItems");
    request->setVerb(Common::GET);
    request->setHeader("Expect", "");
    request->setAuthenticationRequired(true);
    // Type and action go back as the texts the item holds, not as enum values, so an item with an
    // unknown type or action can still be acknowledged.
    request->addQueryParameter("type", item.getTypeString());
    request->addQueryParameter("action", item.getActionString());
    request->addQueryParameter("key", item.getKey());
    request->addQueryParameter("complete_status", status);
    // FAIL_NORETRY does not carry the code, even if one was set. With FAILED and no code set, the
    // parameter is sent with an empty value.
    if (m_impl->status == FAILED) {
        request->addQueryParameter("failure_code", m_impl->failureCode.c_str());
    }
    m_impl->webRequest = std::move(request);

    Log::info("RemoveTodoItemRequest: A web request has been constructed with:\ntype: %s\naction: "
              "%s\nkey: %s\nStatus: %s",
              item.getTypeString(), item.getActionString(), item.getKey(), status);
    return m_impl->webRequest.get();
}

} // namespace Todo
} // namespace TarvelDevice
