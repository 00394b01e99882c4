#pragma once

namespace TarvelDevice {
namespace Todo {

// How the device finished an item; sent back with the item's acknowledgement.
enum TodoItemStatus : int {
    COMPLETED = 0,
    FAILED = 1,
    UNRECOGNIZED = 2,
    DEDUPED = 3,
    FAIL_NORETRY = 4,
};

} // namespace Todo
} // namespace TarvelDevice
