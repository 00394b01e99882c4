/*
 * Turns a status code into its fixed English message by using the code as an index into one table.
 * The returned pointers refer to static text, so callers neither free them nor need to copy them.
 */
#include "bookengine/script/ScriptStatus.h"

namespace {

// Order matters: the entry at index 4 is the message of kScriptMemberUnknown, which is 4. A new
// status needs its text at the same index and a higher kScriptStatusCount; a missing entry would
// compile and leave a null pointer at the end.
const char16_t* const kTexts[kScriptStatusCount] = {
    u"No Error",
    u"Error: Not Enough Memory",
    u"Error: Cannot Resolve this type of object",
    u"Error: Object Unknown: ",
    u"Error: Member Unknown: ",
    u"Error: left of assignment must be an object or a variable",
    u"Error: Could not set value of object",
    u"Error: Could not get value of object",
    u"Error: Mathematic library not available",
    u"Error: Invalid type for requested action",
    u"Error: eval() function badly used",
    u"Error: could not parse text",
    (u"Error: Error while trying to convert a value (probably cannot get text or number from "
     u"object)"),
    u"Error: Bad parameter count",
    u"Error: Insufficient system resources to fulfill request",
    u"Error: Not yet implemented",
    u"Error: Could not load document or data",
    u"Error: Some data format seems to be more recent than reader",
    u"Error: Data is corrupted (or incoherent)",
    u"Error: Syntax error in SQL request",
    u"Error: Unknown object (table or column) referenced in SQL request",
    u"Internal error: Bad Operator",
    u"Internal error: Stack Underflow",
    u"Internal error: Bad Opcode",
    u"Internal error: Bad String Litteral Number",
    u"Internal error: Member code is not valid",
    u"Internal error: Heap in invalid state",
    u"Internal error: State should not be reached in normal conditions",
    u"Error: exception not handled",
};

} // namespace

const char16_t* scriptStatusText(ScriptStatus status) {
    // ScriptStatus is signed, so both ends are tested before indexing: -1 and 29 give the empty
    // text, 28 the last entry.
    if (status < 0 || status >= kScriptStatusCount)
        return u"";
    return kTexts[status];
}
