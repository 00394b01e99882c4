#pragma once
// A script call that a reading session runs on a location once it is
// open: a function of an object, with its arguments. The window commands
// that scripts and link targets give the reader are such calls.

#include <cstdint>

#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideStringItems.h"

struct ScriptCallRecord {
    // The object `document`: the calls that the index views make, and the
    // page commands that the reader host runs on a book.
    static constexpr int32_t kDocumentObject = 23;
    // The object of the commands of the window itself.
    static constexpr int32_t kWindowObject = 25;

    int32_t functionId = 0;
    int32_t objectId = 0;
    // Each argument's text; isNumber is the raw flag: set when the argument
    // was not a string or an object, so it is written without quotes.
    TypedSegmentedArray<WideStringFlag> arguments{1};

    ScriptCallRecord() = default;
    ScriptCallRecord(int32_t function, int32_t object) : functionId(function), objectId(object) {}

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

    uint32_t argumentCount() const { return arguments.count(); }
    // Argument i as an unsigned decimal number; false when there is no
    // argument i, when it was a string or an object, or when it is no such
    // number.
    bool argumentAsUnsigned(uint32_t i, uint32_t& out) const;
    // The first argument as a signed decimal number; false as above.
    bool firstArgumentAsInt(int32_t& out) const;

    // Deletes a call made on the heap, with its arguments (null is allowed).
    static void destroy(ScriptCallRecord* call) { delete call; }
};

// What the window host and the link targets call a command for the reader.
using WindowCommand = ScriptCallRecord;

// Writes the call as script text: object.member(arguments), each raw
// argument as it stands and every other one quoted and escaped. False when
// memory runs out.
bool buildScriptCall(const ScriptCallRecord& call, WideString& text);
