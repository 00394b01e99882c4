#pragma once
// Kernel objects behind HANDLE values, for the platform libraries themselves.
// A handle is a small number in a process-wide table, never a pointer, so a
// stale or forged handle is refused instead of being dereferenced.

#include "platform/base/WinTypes.h"

#include <memory>

namespace pwg::platform {

class KernelObject {
public:
    virtual ~KernelObject() = default;
};

// Adds the object to the table and answers its new handle.
HANDLE registerHandle(std::shared_ptr<KernelObject> object);

// The object behind a handle, or null (pseudo handles are not in the table).
std::shared_ptr<KernelObject> lookupHandle(HANDLE handle);

template <class T> std::shared_ptr<T> handleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(lookupHandle(handle));
}

// Takes the handle out of the table; the object dies with its last user.
bool releaseHandle(HANDLE handle);

} // namespace pwg::platform
