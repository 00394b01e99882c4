/*
 * Holds the result of a to-do list fetch as plain data: the parser hands over the pull time and an
 * optional error once, and the response frees both.
 */
#include "devicesdk/todo/GetTodoItemsResponse.h"

#include <string>

namespace TarvelDevice {
namespace Todo {

GetTodoItemsError::GetTodoItemsError(GetTodoItemsErrorType type) : m_type(type) {}
GetTodoItemsError::~GetTodoItemsError() {}
GetTodoItemsErrorType GetTodoItemsError::getType() const {
    return m_type;
}

class GetTodoItemsResponse::Impl {
public:
    std::string nextPullTime;
    GetTodoItemsError* error = nullptr;
};

GetTodoItemsResponse::GetTodoItemsResponse(const char* nextPullTime, GetTodoItemsError* error)
    : m_impl(new Impl) {
    // A std::string must not be assigned from a null pointer, so null becomes the empty text.
    m_impl->nextPullTime = nextPullTime != nullptr ? nextPullTime : "";
    m_impl->error = error;
}

GetTodoItemsResponse::~GetTodoItemsResponse() {
    // The error has to go first, since its pointer is stored in the Impl; deleting null does
    // nothing.
    delete m_impl->error;
    delete m_impl;
}

const char* GetTodoItemsResponse::getNextPullTime() const {
    return m_impl->nextPullTime.c_str();
}
const GetTodoItemsError* GetTodoItemsResponse::getError() const {
    return m_impl->error;
}

} // namespace Todo
} // namespace TarvelDevice
