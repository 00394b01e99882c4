/*
 * Holds the outcome of an acknowledgement, where the absence of an error object is itself the sign
 * of success.
 */
#include "devicesdk/todo/RemoveTodoItemResponse.h"

namespace TarvelDevice {
namespace Todo {

RemoveTodoItemError::RemoveTodoItemError(RemoveTodoItemErrorType type) : m_type(type) {}
RemoveTodoItemError::~RemoveTodoItemError() {}
RemoveTodoItemErrorType RemoveTodoItemError::getType() const {
    return m_type;
}

class RemoveTodoItemResponse::Impl {
public:
    RemoveTodoItemError* error = nullptr;
};

RemoveTodoItemResponse::RemoveTodoItemResponse(RemoveTodoItemError* error) : m_impl(new Impl) {
    m_impl->error = error;
}

// Frees the error before the Impl that holds its pointer; on success the error is null and its
// delete does nothing.
RemoveTodoItemResponse::~RemoveTodoItemResponse() {
    delete m_impl->error;
    delete m_impl;
}

const RemoveTodoItemError* RemoveTodoItemResponse::getError() const {
    return m_impl->error;
}

} // namespace Todo
} // namespace TarvelDevice
