/*
 * Reads numeric arguments out of a recorded script call and writes the whole call as script text.
 * The isNumber flag steers both: an argument without it is refused as a number even if its text is
 * all digits, and is quoted and escaped when written.
 */
#include "bookengine/script/ScriptCallRecord.h"

#include "bookengine/script/ScriptIdentifiers.h"
#include "bookengine/script/ScriptValue.h"

bool ScriptCallRecord::argumentAsUnsigned(uint32_t i, uint32_t& out) const {
    if (i >= arguments.count())
        return false;
    const WideStringFlag& argument = arguments.at(i);
    return argument.isNumber && argument.text.toUnsigned(10, &out);
}

bool ScriptCallRecord::firstArgumentAsInt(int32_t& out) const {
    if (arguments.count() == 0)
        return false;
    const WideStringFlag& argument = arguments.at(0);
    return argument.isNumber && argument.text.toInt(&out, 10);
}

bool buildScriptCall(const ScriptCallRecord& call, WideString& text) {
    const WideString object = identifierText(static_cast<uint32_t>(call.objectId));
    const WideString member = identifierText(static_cast<uint32_t>(call.functionId));
    // Room for the names, the dot, the parentheses and each argument with
    // two quotes and a comma.
    uint64_t room = uint64_t{object.length()} + member.length() + 3;
    for (uint32_t i = 0; i < call.arguments.count(); ++i)
        room += uint64_t{call.arguments.at(i).text.length()} + 3;
    WideString out;
    // The room is summed in 64 bits, so long texts can't wrap it to a small number before this
    // test.
    if (room > UINT32_MAX || !out.reserve(static_cast<uint32_t>(room)))
        return false;
    bool ok =
        out.append(object) && out.append(u".", 1) && out.append(member) && out.append(u"(", 1);
    for (uint32_t i = 0; ok && i < call.arguments.count(); ++i) {
        const WideStringFlag& argument = call.arguments.at(i);
        if (i > 0)
            ok = out.append(u",", 1);
        if (!ok)
            break;
        // A number "5" followed by a text "a" comes out as (5,'a').
        if (argument.isNumber) {
            ok = out.append(argument.text);
        } else {
            WideString escaped;
            ok = escapeScriptText(argument.text, escaped) && out.append(u"'", 1) &&
                 out.append(escaped) && out.append(u"'", 1);
        }
    }
    ok = ok && out.append(u")", 1);
    if (!ok)
        return false;
    // The result is handed over only when complete, so a failure leaves the caller's text as it
    // was.
    text = out;
    return true;
}
