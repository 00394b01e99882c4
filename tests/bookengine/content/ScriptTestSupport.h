/*
 * Wraps a value store, a value stack and one kept result, so that a test can make arguments, use a
 * member by its name and look at the outcome as text. Each access looks the member up first and
 * hands back the lookup's status if that fails. Calls and reads leave their value in the kept
 * result, which stays there for inspection until it is replaced or dropped.
 */
#pragma once
// A driver of script objects for the tests, calling them as the
// interpreter does.

#include <string>
#include <vector>

#include "bookengine/base/WideString.h"
#include "bookengine/script/ScriptIdentifiers.h"
#include "bookengine/script/ScriptObject.h"
#include "bookengine/script/ScriptRunSupport.h"
#include "bookengine/script/ScriptValue.h"

namespace scripttest {

inline WideString wide(const char* text) {
    WideString out;
    out.fromUtf8(text);
    return out;
}

// Drives a script object as the interpreter does: a member looked up by
// name, arguments pushed first to last, the call, the arguments popped.
class ScriptDriver {
public:
    // The stack works on the driver's own store, which is declared first and therefore outlives
    // it.
    ScriptDriver() : m_stack(&m_store) {}
    ~ScriptDriver() { m_store.release(m_result); }

    ScriptValue text(const char* value) {
        ScriptValue made;
        m_store.newStringValue(made, wide(value));
        return made;
    }
    ScriptValue number(int32_t value) {
        ScriptValue made;
        m_store.newIntegerValue(made, value);
        return made;
    }

    ScriptStatus find(ScriptObject* object, const char* name, ScriptMemberRef& reference) {
        // Clears whatever an earlier lookup left in the reference, so one variable can serve
        // several lookups.
        reference = ScriptMemberRef();
        reference.object = object;
        ScriptStatus status = kScriptOk;
        object->findMember(status, makeMemberName(wide(name)), reference, false);
        return status;
    }

    ScriptStatus call(ScriptObject* object, const char* member,
                      std::vector<ScriptValue> arguments) {
        ScriptMemberRef reference;
        ScriptStatus status = find(object, member, reference);
        // An unknown member ends here, before anything is pushed; the kept result is still that of
        // the access before.
        if (status != kScriptOk)
            return status;
        for (ScriptValue& value : arguments)
            m_stack.pushValue(value, status);
        object->callMember(status, reference, static_cast<uint32_t>(arguments.size()), m_stack,
                           m_result);
        // Pops as many values as were pushed, whatever the status of the call, so the stack is
        // level for the next one.
        m_stack.popValues(nullptr, static_cast<uint32_t>(arguments.size()));
        return status;
    }

    // The text of the last result ("<undefined>" when it is undefined).
    std::string resultText() {
        if (m_result.tag() == ScriptValue::Undefined)
            return "<undefined>";
        WideString out;
        m_store.toText(m_result, out, false);
        std::string narrow;
        out.toUtf8(narrow);
        return narrow;
    }

    ScriptStatus get(ScriptObject* object, const char* member, std::string& out) {
        ScriptMemberRef reference;
        ScriptStatus status = find(object, member, reference);
        if (status != kScriptOk)
            return status;
        // The old result is released before it is overwritten; otherwise its reference in the
        // store would be lost.
        m_store.release(m_result);
        m_result = ScriptValue();
        object->getValue(status, reference, m_store, m_result, kScriptHintAny);
        out = resultText();
        return status;
    }

    // Takes over the value: it is released whether or not the member was found, so the caller must
    // not release it again.
    ScriptStatus set(ScriptObject* object, const char* member, ScriptValue value) {
        ScriptMemberRef reference;
        ScriptStatus status = find(object, member, reference);
        if (status == kScriptOk)
            object->setValue(status, reference, m_store, value);
        m_store.release(value);
        return status;
    }

    // The object of the last result; the result keeps it alive.
    ScriptObject* resultObject() { return m_store.objectOf(m_result); }
    // Gives up the result early, for instance to end the life of an object that it alone keeps
    // alive.
    void dropResult() {
        m_store.release(m_result);
        m_result = ScriptValue::undefined();
    }
    ScriptValueStore& store() { return m_store; }

private:
    ScriptValueStore m_store;
    ScriptValueStack m_stack;
    ScriptValue m_result = ScriptValue::undefined();
};

} // namespace scripttest
