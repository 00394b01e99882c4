#pragma once

namespace TarvelDevice {
namespace Todo {

enum GetTodoItemsErrorType {
    GetTodoItemsServiceError = 1,
};

class GetTodoItemsError {
public:
    explicit GetTodoItemsError(GetTodoItemsErrorType type);
    virtual ~GetTodoItemsError();
    virtual GetTodoItemsErrorType getType() const;

private:
    GetTodoItemsErrorType m_type;
};

class GetTodoItemsResponseParser;

// The outcome of a to-do list fetch: the next pull time, or an error.
class GetTodoItemsResponse {
public:
    ~GetTodoItemsResponse();
    GetTodoItemsResponse(const GetTodoItemsResponse&) = delete;
    GetTodoItemsResponse& operator=(const GetTodoItemsResponse&) = delete;

    // Never null; empty when the service named none.
    const char* getNextPullTime() const;
    // Owned by the response; null when the fetch succeeded.
    const GetTodoItemsError* getError() const;

private:
    friend class GetTodoItemsResponseParser;
    // Takes ownership of error.
    GetTodoItemsResponse(const char* nextPullTime, GetTodoItemsError* error);

    class Impl;
    Impl* m_impl;
};

} // namespace Todo
} // namespace TarvelDevice
