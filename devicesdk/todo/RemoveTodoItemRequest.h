#pragma once

#include "devicesdk/todo/TodoItemStatus.h"

namespace TarvelDevice {
namespace Common {
class WebRequest;
}

namespace Todo {

class TodoItem;

// The signed request that acknowledges one handled item with its completion status.
class RemoveTodoItemRequest {
public:
    RemoveTodoItemRequest();
    ~RemoveTodoItemRequest();
    RemoveTodoItemRequest(const RemoveTodoItemRequest&) = delete;
    RemoveTodoItemRequest& operator=(const RemoveTodoItemRequest&) = delete;

    void setTodoItem(const TodoItem& item);
    bool setStatus(TodoItemStatus status);
    // Sent only with the status FAILED; the empty code is allowed.
    bool setFailureCode(const char* failureCode);
    static bool isValidFailureCode(const char* failureCode);

    bool isValid() const;
    // Built on the first call on a valid request and owned by this object.
    Common::WebRequest* getWebRequest();

private:
    class Impl;
    Impl* m_impl;
};

} // namespace Todo
} // namespace TarvelDevice
