#pragma once

namespace TarvelDevice {
namespace Todo {

enum RemoveTodoItemErrorType {
    RemoveTodoItemServiceError = 1,
};

class RemoveTodoItemError {
public:
    explicit RemoveTodoItemError(RemoveTodoItemErrorType type);
    virtual ~RemoveTodoItemError();
    virtual RemoveTodoItemErrorType getType() const;

private:
    RemoveTodoItemErrorType m_type;
};

class RemoveTodoItemResponseParser;

// The outcome of an acknowledgement: success, or an error.
class RemoveTodoItemResponse {
public:
    ~RemoveTodoItemResponse();
    RemoveTodoItemResponse(const RemoveTodoItemResponse&) = delete;
    RemoveTodoItemResponse& operator=(const RemoveTodoItemResponse&) = delete;

    // Owned by the response; null when the service confirmed the removal.
    const RemoveTodoItemError* getError() const;

private:
    friend class RemoveTodoItemResponseParser;
    // Takes ownership of error.
    explicit RemoveTodoItemResponse(RemoveTodoItemError* error);

    class Impl;
    Impl* m_impl;
};

} // namespace Todo
} // namespace TarvelDevice
