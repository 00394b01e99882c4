#pragma once
// The stack machine that runs a compiled unit for a host: names resolve at
// run time through the frame's scope list, script functions push frames,
// host objects are called through their callMember. A run ends with a
// status; a failed run is reported through the context's texts and
// reporter.
//
// Every run has a budget of instructions and execution time, read from the
// context when the outermost run on the thread starts and shared by the
// runs nested in it (through host calls); running out ends the run with
// status 14. Runs nest at most kMaxNestedRuns deep and calls at most
// kMaxCallDepth frames.

#include "bookengine/base/WideString.h"
#include "bookengine/script/ScriptCode.h"
#include "bookengine/script/ScriptRunSupport.h"
#include "bookengine/script/ScriptValue.h"

#include <cstdint>

class GenericPlatform;
class ScriptContext;
class ScriptFunction;

constexpr uint32_t kMaxNestedRuns = 16;
constexpr uint32_t kMaxCallDepth = 1000;

// Asked after each instruction; true suspends the run. (A name with its
// Resolve, and a constant name with its "." operator, are asked about once:
// neither changes what a host's callback looks at.)
using ScriptStopCallback = bool (*)(void* data);
// When the callback is asked: after each instruction, or only after each
// call (for a callback whose answer only a call can change, as when it
// looks at what host members wrote: it then stops the run where it would
// have anyway).
enum class ScriptStopPoints { EachInstruction, AfterCalls };

// One run: the run context with its frames and stacks, the result
// register and the run's budget.
class ScriptRun {
public:
    explicit ScriptRun(ScriptContext& context);
    ~ScriptRun();
    ScriptRun(const ScriptRun&) = delete;
    ScriptRun& operator=(const ScriptRun&) = delete;

    ScriptContext& context() { return m_context; }
    ScriptRunner& runner() { return m_runner; }
    ScriptValueStore& store() { return m_runner.store(); }
    ScriptValue& result() { return m_result; }
    bool finished() const { return m_finished; }
    ScriptStatus status() const { return m_runner.status(); }

private:
    friend class ScriptMachine;
    ScriptContext& m_context;
    ScriptRunner m_runner;
    ScriptValue m_result; // the result register
    bool m_finished = false;
    bool m_budgetSet = false;
    // The units of the latest eval texts of the run, so that an eval in a
    // loop compiles its text once.
    static constexpr uint32_t kEvalUnits = 4;
    WideString m_evalTexts[kEvalUnits];
    RefPtr<ScriptCode> m_evalUnits[kEvalUnits];
    uint32_t m_nextEvalUnit = 0;
    // Activation objects of returned calls that nothing else referred to,
    // emptied, for the next calls (each value holds the object's only
    // reference).
    static constexpr uint32_t kSpareActivations = 8;
    ScriptValue m_spareActivations[kSpareActivations];
    uint32_t m_spareCount = 0;
    // The callee that a call's name lookup pushed as its value, for the
    // call that takes it: its place on the value stack (-1: none), the
    // depth of its frame and the scope of that frame that holds the name
    // and is the call's this (-1: none).
    int32_t m_calleeAt = -1;
    uint32_t m_calleeDepth = 0;
    int32_t m_calleeScope = -1;
    // When that callee is a script function itself: the function and the
    // word pushed for it (which holds the function for the call).
    ScriptFunction* m_calleeFunction = nullptr;
    uint32_t m_calleeWord = ScriptValue::kEmptyWord;
    // A host object's member found for the call that takes it, whose object
    // lies at m_calleeAt in its place (no object: none).
    ScriptMemberRef m_calleeMember;
    uint64_t m_instructionsLeft = 0;
    double m_timeLimitMs = 0;
    double m_timeUsedMs = 0;
};

// Prepares a run of the unit on the scope list (outermost first) and this
// value: the unit's top-level declarations are made in the innermost scope
// object; without a name the run starts at the top-level code, with one the
// member of that name is called with no arguments (and set to undefined
// again). Null with the status when it cannot be made.
ScriptRun* prepareScriptRun(ScriptStatus& status, ScriptContext& context, ScriptCode* code,
                            const ScriptValueList& scopeList, const ScriptValue& thisValue,
                            const WideString* functionName);
// Executes until the run ends, fails or the callback says stop (the run is
// then suspended: status 0, not finished). The status.
ScriptStatus executeScript(ScriptRun& run, bool& finished, ScriptStopCallback callback = nullptr,
                           void* data = nullptr,
                           ScriptStopPoints points = ScriptStopPoints::EachInstruction);
// Ends the run: its result goes to result (when given, else it is
// released), error is filled and the run is freed. The run's status.
ScriptStatus finishScript(ScriptRun* run, ScriptErrorInfo& error, ScriptValue* result = nullptr);
// A failed run's report through the context's reporter.
void reportScriptError(const ScriptErrorInfo& error, ScriptContext& context);
// The report text: the platform's pattern 5030 with the status text (5031
// for status 8) and its detail, the function name ("global text" for
// top-level code) and the line. False when it cannot be made.
bool scriptErrorText(GenericPlatform* platform, const ScriptErrorInfo& error, WideString& out);

// Prepare, execute, finish and report; the status. error, when given,
// receives the run's error record.
ScriptStatus runScript(ScriptContext& context, ScriptCode* code, const ScriptValueList& scopeList,
                       const ScriptValue& thisValue, const WideString* functionName = nullptr,
                       ScriptValue* result = nullptr, ScriptErrorInfo* error = nullptr);
// runScript of the top-level code.
inline ScriptStatus runScriptCode(ScriptContext& context, ScriptCode* code,
                                  const ScriptValueList& scopeList, const ScriptValue& thisValue,
                                  ScriptValue* result = nullptr) {
    return runScript(context, code, scopeList, thisValue, nullptr, result);
}

// Declares the symbols of one owner (-1: the top level) in the object:
// functions become ScriptFunction members bound to the unit and the scope
// list, variables member names without a value.
ScriptStatus declareUnitSymbols(ScriptCode* code, int32_t owner, ScriptObject& object,
                                const ScriptValueList& scopeList, ScriptValueStore& store);

// The runs active on this thread.
uint32_t activeScriptRuns();
