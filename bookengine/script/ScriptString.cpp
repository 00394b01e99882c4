#include "bookengine/script/ScriptString.h"

#include "bookengine/script/ScriptValue.h"

#include <new>

namespace {

constexpr uint32_t kFromCharCode = 197;
constexpr uint32_t kReplace = 114;
constexpr uint32_t kToString = 186;
constexpr uint32_t kToUpperCase = 196;

} // namespace

ScriptString::ScriptString(const WideString& text) : m_text(text) {}

ScriptString* ScriptString::newConstructor() {
    auto* object = new (std::nothrow) ScriptString(WideString());
    if (object)
        object->m_isConstructor = true;
    return object;
}

void ScriptString::findMember(ScriptStatus& status, const ScriptMemberName& name,
                              ScriptMemberRef& reference, bool) {
    const uint32_t k = name.number;
    const bool known = m_isConstructor ? (k == kFromCharCode || k == kIdentifierCallMember)
                                       : ((k >= kToString && k <= kToUpperCase) || k == kReplace ||
                                          k == kIdentifierLength);
    if (!known) {
        status = kScriptMemberUnknown;
        return;
    }
    reference = ScriptMemberRef();
    reference.object = this;
    reference.memberIdentifier = k;
    status = kScriptOk;
}

void ScriptString::getValue(ScriptStatus& status, const ScriptMemberRef& reference,
                            ScriptValueStore& store, ScriptValue& result, uint32_t) {
    ScriptValue made;
    if (reference.memberIndex == -1 && reference.memberIdentifier == 0)
        status = store.newStringValue(made, m_text);
    else if (reference.memberIdentifier == kIdentifierLength)
        status = store.newNumberValue(made, m_text.length());
    else
        status = kScriptCannotGet;
    if (status == kScriptOk)
        store.moveValue(result, made);
}

void ScriptString::onStoreEvent(int32_t event, ScriptValueStore*) {
    if (event == kStoreEventReleased)
        delete this;
}
