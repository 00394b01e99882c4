#pragma once
// The global object of a script context: the four timer functions, and the
// installation of the built-in members (Math, eval, String, Date, Object)
// in a context's outermost scope object; with setting a named member.

#include "bookengine/base/SegmentedArray.h"
#include "bookengine/script/ScriptObject.h"
#include "bookengine/script/ScriptRunSupport.h"
#include "bookengine/script/ScriptValue.h"

#include <cstdint>

class ScriptContext;

// The platform table timers would be registered in.
class ScriptTimerTable {
public:
    virtual ~ScriptTimerTable() = default;
    virtual void unregisterTimer(int32_t handle) = 0;
};

// The host that runs a timer's script text; false when it failed.
class ScriptTextRunner {
public:
    virtual ~ScriptTextRunner() = default;
    virtual bool runScriptText(const WideString& text) = 0;
};

class ScriptGlobal : public ScriptObject {
public:
    ScriptGlobal();
    // Cancels the timers.
    ~ScriptGlobal() override;

    // Binds the object to a timer table and the host that runs timer
    // texts; timers of an earlier binding are cancelled first.
    void bind(ScriptTimerTable* table, ScriptTextRunner* host);
    // Unregisters every registered timer and empties the list.
    void cancelTimers();
    // A timer that fired: its text is run; a one-shot timer, or one whose
    // text failed, is removed.
    void timerFired(int32_t handle);

    // A fresh reference binds to setTimeout, clearTimeout, setInterval and
    // clearInterval (254-257); anything else status 4.
    void findMember(ScriptStatus& status, const ScriptMemberName& name, ScriptMemberRef& reference,
                    bool create) override;
    // The timer functions. No timer can be created: setTimeout and
    // setInterval end with status 14.
    void callMember(ScriptStatus& status, const ScriptMemberRef& reference, uint32_t count,
                    ScriptValueStack& stack, ScriptValue& result) override;

    // Makes the String and Date constructors and an Object constructor and
    // sets Math (the context's), eval, String, Date and Object on the scope
    // object (a new plain object when none is given), whose value goes to
    // scope. The first failure; on failure the objects made are destroyed.
    static ScriptStatus installBuiltins(ScriptContext& context, ScriptValueStore& store,
                                        ScriptValue& scope, ScriptObject* scopeObject = nullptr);

    const TypedSegmentedArray<ScriptTimer>& timers() const { return m_timers; }
    bool isBound() const { return m_table != nullptr; }

private:
    void removeTimer(uint32_t index);

    ScriptTimerTable* m_table = nullptr;
    ScriptTextRunner* m_host = nullptr;
    TypedSegmentedArray<ScriptTimer> m_timers;
};

// Sets a named member of an object, creating it when missing: findMember
// with the name's identifier number and creation allowed, then setValue.
// The first failure.
ScriptStatus setScriptMember(ScriptObject& object, const WideString& name, ScriptValueStore& store,
                             const ScriptValue& value);
