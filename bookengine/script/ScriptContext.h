#pragma once
// The script context of a host: the value store it runs on, its Math and
// global objects, its list of global values, the scope owner and this value
// its runs start from, where its error reports get their texts and go, and
// the budget of each outermost run.

#include "bookengine/base/WideString.h"
#include "bookengine/script/ScriptGlobal.h"
#include "bookengine/script/ScriptMath.h"
#include "bookengine/script/ScriptValue.h"

#include <cstdint>

class GenericPlatform;

// Where a failed run's report goes: called with (-1, text, 2).
class ScriptMessageReporter {
public:
    virtual ~ScriptMessageReporter() = default;
    virtual void reportMessage(int32_t code, const WideString& text, int32_t kind) = 0;
};

// The platform's table of timer registrations that a context's global
// object is bound to. Nothing registers a timer (setTimeout and
// setInterval end with status 14), so unregistering a handle finds nothing.
class ScriptPlatformTimers : public ScriptTimerTable {
public:
    void unregisterTimer(int32_t) override {}
};

class ScriptContext {
public:
    // The defaults of a run's budget: instructions, and milliseconds of
    // execution.
    static constexpr uint64_t kDefaultInstructionBudget = 50000000;
    static constexpr uint32_t kDefaultTimeBudgetMs = 5000;

    // Binds the context to the store: its Math and global objects (the
    // global bound to the platform's timer table), empty value lists and
    // this value none.
    explicit ScriptContext(ScriptValueStore* store);
    // Every value that still refers to the Math or global object becomes
    // null; the lists and this value are released.
    ~ScriptContext();
    ScriptContext(const ScriptContext&) = delete;
    ScriptContext& operator=(const ScriptContext&) = delete;

    ScriptValueStore* values() const { return m_values; }
    ScriptMath& math() { return m_math; }
    ScriptGlobal& global() { return m_global; }
    // The window's global values.
    ScriptValueList& frames() { return m_frames; }
    // The scope objects runs start with, outermost first.
    ScriptValueList& scopeOwner() { return m_scopeOwner; }
    ScriptValue& thisValue() { return m_thisValue; }

    // Texts by number (5030 the report pattern, 5031 the text of status 8).
    GenericPlatform* textProvider() const { return m_textProvider; }
    void setTextProvider(GenericPlatform* platform) { m_textProvider = platform; }
    ScriptMessageReporter* reporter() const { return m_reporter; }
    void setReporter(ScriptMessageReporter* reporter) { m_reporter = reporter; }

    // Read once when an outermost run starts; runs nested in it share it.
    uint64_t instructionBudget() const { return m_instructionBudget; }
    void setInstructionBudget(uint64_t n) { m_instructionBudget = n; }
    uint32_t timeBudgetMs() const { return m_timeBudgetMs; }
    void setTimeBudgetMs(uint32_t ms) { m_timeBudgetMs = ms; }

private:
    ScriptValueStore* m_values;
    ScriptPlatformTimers m_timers; // outlives the global object, which cancels into it
    ScriptMath m_math;
    ScriptValueList m_frames;
    ScriptGlobal m_global;
    ScriptValueList m_scopeOwner;
    ScriptValue m_thisValue;
    GenericPlatform* m_textProvider = nullptr;
    ScriptMessageReporter* m_reporter = nullptr;
    uint64_t m_instructionBudget = kDefaultInstructionBudget;
    uint32_t m_timeBudgetMs = kDefaultTimeBudgetMs;
};
