/*
 * Gives scripts the global timer members and fills a scope with the built-in names. An entry of
 * m_timers joins a handle in the bound ScriptTimerTable with a script text; timerFired looks the
 * handle up and passes the text to the host given to bind. Handles are unregistered before their
 * entries go, so table and list stay in step. setTimeout and setInterval check their arguments and
 * then report kScriptNoResources. installBuiltins works apart from the timers: it makes the values
 * and sets them on the scope by name through setScriptMember.
 */
#include "bookengine/script/ScriptGlobal.h"

#include "bookengine/script/ScriptContext.h"
#include "bookengine/script/ScriptDate.h"
#include "bookengine/script/ScriptPlainObject.h"
#include "bookengine/script/ScriptString.h"

#include <new>

namespace {

constexpr uint32_t kSetTimeout = 254;
constexpr uint32_t kClearTimeout = 255;
constexpr uint32_t kSetInterval = 256;
constexpr uint32_t kClearInterval = 257;
constexpr uint32_t kIdentifierEval = 246;

} // namespace

ScriptGlobal::ScriptGlobal() : m_timers(4) {}

ScriptGlobal::~ScriptGlobal() {
    cancelTimers();
}

void ScriptGlobal::bind(ScriptTimerTable* table, ScriptTextRunner* host) {
    // The handles belong to the old table, so they are given back before m_table changes.
    if (m_table)
        cancelTimers();
    m_table = table;
    m_host = host;
}

void ScriptGlobal::cancelTimers() {
    // A handle of -1 marks an entry that is not registered. Without a table the entries are still
    // dropped.
    for (uint32_t i = 0; i < m_timers.count(); ++i)
        if (m_timers.at(i).handle != -1 && m_table)
            m_table->unregisterTimer(m_timers.at(i).handle);
    m_timers.freeBlocks();
}

void ScriptGlobal::removeTimer(uint32_t index) {
    // The handle is read from the entry, so this has to come before removeRange.
    if (m_timers.at(index).handle != -1 && m_table)
        m_table->unregisterTimer(m_timers.at(index).handle);
    m_timers.removeRange(index, 1);
}

void ScriptGlobal::timerFired(int32_t handle) {
    for (uint32_t i = 0; i < m_timers.count(); ++i) {
        if (m_timers.at(i).handle != handle)
            continue;
        // Copied, because the running script may remove this very entry.
        const WideString text = m_timers.at(i).script;
        const bool oneShot = m_timers.at(i).interval == 1;
        const bool ran = m_host && m_host->runScriptText(text);
        // The run may have changed the list.
        for (uint32_t j = 0; j < m_timers.count(); ++j) {
            // Searched again by handle, since i may now belong to another timer. A repeating timer
            // stays only while its text runs successfully, a one-shot goes either way, and one the
            // script has already cleared is simply not found.
            if (m_timers.at(j).handle == handle) {
                if (!ran || oneShot)
                    removeTimer(j);
                break;
            }
        }
        return;
    }
}

void ScriptGlobal::findMember(ScriptStatus& status, const ScriptMemberName& name,
                              ScriptMemberRef& reference, bool) {
    const uint32_t k = name.number;
    if (reference.memberIndex != -1 || reference.memberIdentifier != 0 || k < kSetTimeout ||
        k > kClearInterval) {
        status = kScriptMemberUnknown;
        return;
    }
    reference.object = this;
    reference.memberIdentifier = k;
    status = kScriptOk;
}

void ScriptGlobal::callMember(ScriptStatus& status, const ScriptMemberRef& reference,
                              uint32_t count, ScriptValueStack& stack, ScriptValue&) {
    ScriptValueStore* store = stack.store();
    if (reference.memberIndex != -1 || !m_table || !store) {
        status = kScriptBadMemberCode;
        return;
    }
    const uint32_t k = reference.memberIdentifier;
    if (k == kSetTimeout || k == kSetInterval) {
        if (count != 2 || stack.valueCount() < 2) {
            status = kScriptBadParameterCount;
            return;
        }
        WideString text;
        // The first argument lies deeper: 1 below the top is the text, the top is the delay.
        status = store->toText(stack.valueFromTop(1), text, false);
        int32_t delay = 0;
        if (status == kScriptOk)
            status = store->toInteger(stack.valueFromTop(0), delay);
        if (status != kScriptOk)
            return;
        ScriptTimer* timer = m_timers.appendSlot();
        if (!timer) {
            status = kScriptNoMemory;
            return;
        }
        // 1 marks a single run and 0 a repeating one; timerFired and the clear calls compare
        // against this.
        timer->interval = k == kSetTimeout ? 1 : 0;
        timer->script = text;
        // The platform has no timer to register it with.
        m_timers.removeRange(m_timers.count() - 1, 1);
        status = kScriptNoResources;
        return;
    }
    if (k == kClearTimeout || k == kClearInterval) {
        if (count != 1 || stack.valueCount() < 1) {
            status = kScriptBadParameterCount;
            return;
        }
        int32_t handle = 0;
        status = store->toInteger(stack.valueFromTop(0), handle);
        if (status != kScriptOk)
            return;
        const int32_t oneShot = k == kClearTimeout ? 1 : 0;
        for (uint32_t i = 0; i < m_timers.count(); ++i) {
            // Handle and kind must both match, so clearTimeout leaves an interval alone. An
            // unknown handle is no error.
            if (m_timers.at(i).handle == handle && m_timers.at(i).interval == oneShot) {
                removeTimer(i);
                break;
            }
        }
        status = kScriptOk;
        return;
    }
    status = kScriptInvalidType;
}

ScriptStatus setScriptMember(ScriptObject& object, const WideString& name, ScriptValueStore& store,
                             const ScriptValue& value) {
    ScriptMemberName member;
    member.text = name;
    member.number = lookupIdentifier(name);
    ScriptMemberRef reference;
    ScriptStatus status = kScriptOk;
    object.findMember(status, member, reference, true);
    if (status != kScriptOk)
        return status;
    // A reference can lack an object, as the one for eval below does, and then there is nothing to
    // set the value on.
    if (!reference.object)
        return kScriptCannotSet;
    reference.object->setValue(status, reference, store, value);
    return status;
}

ScriptStatus ScriptGlobal::installBuiltins(ScriptContext& context, ScriptValueStore& store,
                                           ScriptValue& scope, ScriptObject* scopeObject) {
    ScriptValue made;
    ScriptStatus status = kScriptOk;
    if (scopeObject) {
        status = store.newObjectValue(made, scopeObject);
    } else {
        status = store.newPlainObject(made);
        // From here on scopeObject is the object that receives the names, whether it was passed in
        // or made here.
        scopeObject = store.objectOf(made);
    }
    if (status != kScriptOk || !scopeObject)
        return status != kScriptOk ? status : kScriptNoMemory;
    ScriptValue values[5];
    status = store.newObjectValue(values[0], &context.math());
    if (status == kScriptOk) {
        // eval is the reference without an object that names it.
        ScriptMemberRef eval;
        eval.memberIdentifier = kIdentifierEval;
        status = store.newReferenceValue(values[1], eval);
    }
    ScriptObject* constructors[3] = {ScriptString::newConstructor(),
                                     ScriptPlainObject::newObjectConstructor(&store),
                                     ScriptDate::newConstructor()};
    for (int i = 0; i < 3 && status == kScriptOk; ++i) {
        // A constructor that no value took over stays in the array and is deleted at the end;
        // deleting the cleared entries does nothing.
        if (!constructors[i] || store.newObjectValue(values[2 + i], constructors[i]) != kScriptOk)
            status = kScriptNoMemory;
        else
            constructors[i] = nullptr; // the store's values own it now
    }
    // The order must match values: Math, eval, then the three constructors from index 2.
    static const char16_t* const kNames[5] = {u"Math", u"eval", u"String", u"Object", u"Date"};
    for (int i = 0; i < 5 && status == kScriptOk; ++i)
        status = setScriptMember(*scopeObject, WideString(kNames[i]), store, values[i]);
    // Runs on success and failure alike, as these local values are not needed once the names are
    // set.
    for (ScriptValue& v : values)
        store.release(v);
    for (ScriptObject* object : constructors)
        delete object;
    if (status != kScriptOk) {
        store.release(made);
        return status;
    }
    // scope is written only after all five names are set; on a failure it stays as it was.
    store.moveValue(scope, made);
    return kScriptOk;
}
