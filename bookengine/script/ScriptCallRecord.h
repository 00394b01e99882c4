#pragma once
// A script call that a reading session runs on a location once it is
// open: a function of an object, with its arguments.

#include <cstdint>

#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideStringItems.h"

struct ScriptCallRecord {
    // The object of the calls that the index views make.
    static constexpr int32_t kIndexViewObject = 23;

    int32_t functionId = 0;
    int32_t objectId = 0;
    TypedSegmentedArray<WideStringFlag> arguments;

    // Appends a text argument, or a number argument when isNumber is set;
    // false when memory runs out (the list is then as it was).
    bool addArgument(const WideString& text, bool isNumber) {
        WideStringFlag* argument = arguments.appendSlot();
        if (!argument)
            return false;
        if (!argument->text.assign(text)) {
            arguments.removeLast();
            return false;
        }
        argument->isNumber = isNumber ? 1 : 0;
        return true;
    }

    // Deletes a call made on the heap, with its arguments (null is allowed).
    static void destroy(ScriptCallRecord* call) { delete call; }
};
