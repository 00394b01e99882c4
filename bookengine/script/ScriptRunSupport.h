#pragma once
// The machinery a script run stands on beside the value store: the value
// stack with its stack of frame records, name resolution through a scope
// list, the objects of declared functions, the run context's conversions
// (which keep the run's first failure), the global object's timer entries
// and the block-size choice of the compiler's arrays.

#include "bookengine/base/RefPtr.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"
#include "bookengine/script/ScriptCode.h"
#include "bookengine/script/ScriptValue.h"

#include <cstdint>

// One call frame.
struct ScriptScopeRecord {
    ScriptScopeRecord() = default;
    // Releases the this-value, the scope list, the code reference and the name.
    ~ScriptScopeRecord();
    ScriptScopeRecord(const ScriptScopeRecord&) = delete;
    ScriptScopeRecord& operator=(const ScriptScopeRecord&) = delete;
    // Takes every field of the other record, which is left with no code, an
    // empty this-value, an empty scope list and an empty name.
    ScriptScopeRecord& operator=(ScriptScopeRecord&& other) noexcept;
    ScriptScopeRecord(ScriptScopeRecord&& other) noexcept { *this = std::move(other); }

    // Where the frame runs in its unit: first and end code positions and
    // the current one (-1 until set).
    int32_t codeStart = -1;
    int32_t codeEnd = -1;
    int32_t position = -1;
    // The values the call left on the value stack below the frame's own:
    // its arguments (the callee lies below them).
    int32_t argumentCount = 0;
    uint8_t keepResult = 0;   // the result register outlives the frame (eval)
    uint8_t constructing = 0; // entered through new
    uint8_t activation = 0;   // the last scope is the call's own activation object
    // A call of a function whose variables nothing but its own code can
    // see keeps them in the runner's frame variables from slotBase on
    // (its parameters first) instead of an activation object; -1 when the
    // frame has none. functionIndex is the called function's.
    int32_t slotBase = -1;
    int32_t functionIndex = -1;
    ScriptValue thisValue;
    // A call's this that a scope of its caller holds (which outlives the
    // call) is read there: null when thisValue holds the frame's this.
    const ScriptValue* thisOf = nullptr;
    ScriptValueList scopeList; // object values, outermost first
    // A call that keeps its variables itself sees its function's scope list
    // as it stands (the function, held by the callee below the frame's
    // values, keeps it while the frame runs) until it needs a list of its
    // own; null when scopeList holds the frame's scopes.
    const ScriptValueList* scopesOf = nullptr;
    int32_t stackHeight = 0; // the value stack's height at entry
    int32_t line = 0;
    WideString functionName; // empty for top-level code
    // A called function's own name, which the function (held by the callee
    // below the frame's values) keeps while the frame runs, so that a call
    // does not copy it; null when functionName holds the name.
    const WideString* functionNameOf = nullptr;
    RefPtr<ScriptCode> code;
    // A called function's unit, which the function keeps while the frame
    // runs, so that a call does not count a reference to it; null when code
    // holds the frame's unit.
    ScriptCode* codeOf = nullptr;
    ScriptValueStore* store = nullptr;
    // The runner's record that was current when this one was entered, and
    // becomes current again when it is left: where the record lies, not
    // what it holds, so a move leaves it as it is.
    ScriptScopeRecord* caller = nullptr;
    // The runner's record entered from this one last (the next one up),
    // which the next entry from it takes again; null until there is one.
    ScriptScopeRecord* above = nullptr;

    const WideString& name() const { return functionNameOf ? *functionNameOf : functionName; }
    ScriptCode* unit() const { return codeOf ? codeOf : code.get(); }
    const ScriptValueList& scopes() const { return scopesOf ? *scopesOf : scopeList; }
    const ScriptValue& self() const { return thisOf ? *thisOf : thisValue; }
};

// The operand stack (top last) and the frame stack of a run.
class ScriptValueStack {
public:
    // Empty stacks (frames 4 per block), no store.
    ScriptValueStack();
    explicit ScriptValueStack(ScriptValueStore* store);
    ~ScriptValueStack();
    ScriptValueStack(const ScriptValueStack&) = delete;
    ScriptValueStack& operator=(const ScriptValueStack&) = delete;

    // Moves value onto the stack (the caller's word becomes empty); when the
    // stack cannot grow the value is released and status is 1.
    void pushValue(ScriptValue& value, ScriptStatus& status) {
        if (m_valueCount < m_valueCapacity || growValues()) {
            m_values[m_valueCount++] = value;
            value = ScriptValue();
            status = kScriptOk;
            return;
        }
        refusePush(value, status);
    }
    // With a destination, moves the top n values into it, the deepest into
    // element 0 (each destination word released first, unless it is the
    // stack's own word); without one, releases them. The stack shrinks by n
    // (at most its size).
    __attribute__((always_inline)) void popValues(ScriptValue* destination, uint32_t n) {
        if (n > m_valueCount)
            n = m_valueCount;
        ScriptValue* words = m_values + (m_valueCount - n);
        m_valueCount -= n;
        if (destination) {
            moveOut(words, destination, n);
            return;
        }
        if (m_store) {
            for (uint32_t i = 0; i < n; ++i)
                m_store->release(words[i]);
        } else {
            for (uint32_t i = 0; i < n; ++i)
                words[i] = ScriptValue();
        }
    }
    // popValues without a destination for values most of which are empty
    // (the arguments of a call that moved them into its variables).
    void dropMostlyEmpty(uint32_t n) {
        if (n > m_valueCount)
            n = m_valueCount;
        m_valueCount -= n;
        ScriptValue* words = m_values + m_valueCount;
        for (uint32_t i = 0; i < n; ++i)
            if (!words[i].isEmpty()) {
                if (m_store)
                    m_store->release(words[i]);
                words[i] = ScriptValue();
            }
    }
    // A frame's return: the top n values (at least one: the call's callee,
    // its arguments, which the call mostly moved out, and what the frame
    // left above them) dropped, and
    // value moved on in their place, where the stack has room for it (the
    // status is pushValue's).
    void replaceTop(uint32_t n, ScriptValue& value, ScriptStatus& status) {
        if (n > m_valueCount)
            n = m_valueCount;
        if (n == 0) {
            pushValue(value, status);
            return;
        }
        status = kScriptOk;
        m_valueCount -= n;
        ScriptValue* words = m_values + m_valueCount;
        for (uint32_t i = 0; i < n; ++i) {
            if (m_store && !m_store->releaseShared(words[i]))
                m_store->release(words[i]);
            words[i] = ScriptValue();
        }
        words[0] = value;
        value = ScriptValue();
        ++m_valueCount;
    }
    // popValues of one value into an empty word: the top moves into out.
    // The stack must not be empty.
    void popInto(ScriptValue& out) {
        ScriptValue& top = m_values[--m_valueCount];
        out = top;
        top = ScriptValue();
    }
    // Moves a frame record onto the frame stack; status 1 when it cannot grow.
    void pushFrame(ScriptScopeRecord& frame, ScriptStatus& status);
    // False when the frame stack is empty. Otherwise drops the values the
    // current frame's call left (its arguments and the callee), then moves
    // the top frame record into current and removes it from the stack.
    bool popFrame(ScriptScopeRecord& current);
    // Undoes the last pushFrame: the top record goes back into current
    // (whose own content is released); the values stay.
    void restoreFrame(ScriptScopeRecord& current);
    // Every frame destroyed, every value released, both arrays freed.
    void clear();

    uint32_t valueCount() const { return m_valueCount; }
    // The value depth places below the top (0 is the top). The values lie
    // side by side: a push may move them, so a reference to one does not
    // outlive the next push.
    ScriptValue& valueFromTop(uint32_t depth) { return m_values[m_valueCount - 1 - depth]; }
    const ScriptValue& valueFromTop(uint32_t depth) const {
        return m_values[m_valueCount - 1 - depth];
    }
    ScriptValue& valueAt(uint32_t i) { return m_values[i]; }
    uint32_t frameCount() const { return m_frameCount; }
    ScriptValueStore* store() const { return m_store; }
    void setStore(ScriptValueStore* store) { m_store = store; }

private:
    void refusePush(ScriptValue& value, ScriptStatus& status);
    // Doubles the room for values; false when it cannot.
    bool growValues();
    void moveOut(ScriptValue* words, ScriptValue* destination, uint32_t n);

    // The operand stack: one array, so that a push and a pop touch one word.
    ScriptValue* m_values = nullptr;
    uint32_t m_valueCount = 0;
    uint32_t m_valueCapacity = 0;
    // The records below m_frameCount are the stack; those above it were
    // popped (left empty by the move) and are used again by the next push.
    TypedSegmentedArray<ScriptScopeRecord> m_frames;
    uint32_t m_frameCount = 0;
    ScriptValueStore* m_store = nullptr;
};

// What a finished run or a failed compilation reports.
struct ScriptErrorInfo {
    ScriptStatus status = kScriptOk;
    int32_t line = 0;
    WideString functionName; // empty for top-level code
    WideString detail;       // shown after the status text (a name, a member number)
};

// Finds name through the scope list, from its last element to its first:
// the first object that answers 0 gives the reference (a status other than
// 0 and 4 also ends the search); when none has the name, the last element's
// object is asked again with create set. On success a new reference value
// (the object told it is stored) is written to out. The status is the
// lookup's, 1 when no slot could be had.
void resolveName(ScriptStatus& status, const ScriptMemberName& name, ScriptValue& out,
                 const ScriptValueList& scopeList);
// The search of resolveName without the creation: status 4 when no scope
// object has the name.
void findName(ScriptStatus& status, const ScriptMemberName& name, ScriptMemberRef& found,
              const ScriptValueList& scopeList);
// The lookup of resolveName without the value: the reference found.
void lookupName(ScriptStatus& status, const ScriptMemberName& name, ScriptMemberRef& found,
                const ScriptValueList& scopeList);

// When value is a member reference (tag 2, object set, a member named)
// reads the member with hint 15 and puts what it read in its place; other
// values stay. The read's status.
ScriptStatus readMemberReference(ScriptValue& value, ScriptValueStore& store);

// The object of a function declared in script text.
class ScriptFunction : public ScriptObject {
public:
    ScriptFunction() { m_scriptFunction = true; }
    ~ScriptFunction() override = default;

    // Stores the unit (counted), the function index, the name and a copy of
    // the captured scope list; the status of the copy.
    void bind(ScriptStatus& status, ScriptCode* code, int32_t functionIndex,
              const ScriptValueList& scopeList, const WideString& name);

    int32_t kind() override;
    // Answers only construction (319) on a fresh reference.
    void findMember(ScriptStatus& status, const ScriptMemberName& name, ScriptMemberRef& reference,
                    bool create) override;
    // Event 1: the object deletes itself.
    void onStoreEvent(int32_t event, ScriptValueStore* store) override;

    const WideString& name() const { return m_name; }
    ScriptCode* code() const { return m_code.get(); }
    int32_t functionIndex() const { return m_functionIndex; }
    const ScriptValueList& scopeList() const { return m_scopeList; }
    // What a call keeps of the function's entry in its unit's cache, for as
    // long as the unit's cacheChanges() stays changes; null otherwise.
    const void* keptEntry(uint64_t changes) const {
        return m_entryChanges == changes ? m_entry : nullptr;
    }
    void keepEntry(const void* entry, uint64_t changes) const {
        m_entry = entry;
        m_entryChanges = changes;
    }

private:
    WideString m_name;
    RefPtr<ScriptCode> m_code;
    int32_t m_functionIndex = -1;
    ScriptValueList m_scopeList;
    mutable const void* m_entry = nullptr;
    mutable uint64_t m_entryChanges = 0;
};

// The run context of one execution: its store, current frame, value stack
// and first failure.
class ScriptRunner {
public:
    explicit ScriptRunner(ScriptValueStore& store);
    ~ScriptRunner();
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    // resolveAs of the value to tag 1, 4 or 0 with its slot; a failure is
    // kept as the run's status unless one is kept already. True when the
    // run has no failure.
    bool toNumber(ScriptNumberSlot*& slot, ScriptValue& value);
    bool toText(ScriptStringSlot*& slot, ScriptValue& value);
    bool toBoolean(ScriptBooleanSlot*& slot, ScriptValue& value);
    // ScriptValueStore::toObject with the same rule.
    bool toObject(ScriptValue& value);
    // Keeps status as the run's failure unless one is kept; true when the
    // run has no failure.
    bool fail(ScriptStatus status) {
        if (status != kScriptOk && m_error.status == kScriptOk)
            m_error.status = status;
        return m_error.status == kScriptOk;
    }

    ScriptValueStore& store() { return m_store; }
    // The current frame: the run's first (its top level) or the latest
    // entered.
    ScriptScopeRecord& frame() { return *m_current; }
    ScriptValueStack& stack() { return m_stack; }
    ScriptErrorInfo& error() { return m_error; }
    ScriptStatus status() const { return m_error.status; }

    // Frames entered above the first and not yet left.
    uint32_t depth() const { return m_depth; }
    // Changes with every frame entered or left: what a caller keeps of the
    // current frame's code holds while it stays the same.
    uint32_t frameChanges() const { return m_frameChanges; }
    // A new frame above the current one becomes current; its record (one
    // left before, or a new one) holds nothing yet, but its other fields
    // may be a left frame's: the caller sets them all. The frames below
    // stay where they are. Null with status 1 when there is no room.
    ScriptScopeRecord* enterFrame(ScriptStatus& status) {
        ScriptScopeRecord* entered = m_current->above;
        if (!entered)
            return enterNewFrame(status);
        ++m_frameChanges;
        ++m_depth;
        entered->caller = m_current;
        m_current = entered;
        status = kScriptOk;
        return entered;
    }
    // The current frame's record lets go of what it holds and the frame
    // below becomes current again (nothing for the first frame); the
    // values on the stack stay. The fields that hold nothing (the views
    // of a function's this, scopes, name and unit, the frame variables'
    // base) stay as they are: whoever enters the record next sets them (a
    // call's name is its function's, never the record's own).
    // Inline: every return takes it.
    void leaveFrame() {
        if (m_depth == 0)
            return;
        ScriptScopeRecord& left = *m_current;
        if (!left.thisValue.isEmpty()) {
            if (left.store)
                left.store->release(left.thisValue);
            left.thisValue = ScriptValue();
        }
        if (left.scopeList.count())
            left.scopeList.clear();
        if (left.code)
            left.code.release();
        if (!left.functionNameOf)
            left.functionName.clear();
        ++m_frameChanges;
        --m_depth;
        m_current = left.caller;
    }
    // Every entered frame's record destroyed, the first current again, and
    // the value stack and the frame variables cleared.
    void clearStack();

    // The frame variables: n more words (empty) on top of those in use;
    // false when there is no room. base receives the first one's number.
    bool takeVariables(uint32_t n, int32_t& base) {
        if (m_variableCapacity - m_variableCount < n && !growVariables(n))
            return false;
        base = static_cast<int32_t>(m_variableCount);
        m_variableCount += n;
        return true;
    }
    // The words from base on released and given back.
    void releaseVariables(int32_t base) {
        const auto from = static_cast<uint32_t>(base);
        while (m_variableCount > from) {
            ScriptValue& word = m_variables[--m_variableCount];
            if (word.hasSlot())
                m_store.release(word);
            word = ScriptValue();
        }
    }
    ScriptValue& variable(int32_t i) { return m_variables[i]; }

private:
    ScriptValueStore& m_store;
    ScriptScopeRecord m_frame;
    // The records of the entered frames, deepest first; those from m_depth
    // on were left and are used again.
    TypedSegmentedArray<ScriptScopeRecord> m_entered{2};
    uint32_t m_depth = 0;
    uint32_t m_frameChanges = 0;
    ScriptScopeRecord* m_current = &m_frame;
    ScriptValueStack m_stack;
    ScriptErrorInfo m_error;
    // enterFrame with a new record.
    ScriptScopeRecord* enterNewFrame(ScriptStatus& status);
    // Room for n more frame variables; false when there is none.
    bool growVariables(uint32_t n);
    // The frames' own variables, the current frame's last.
    ScriptValue* m_variables = nullptr;
    uint32_t m_variableCount = 0;
    uint32_t m_variableCapacity = 0;
};

// An entry of the global object's timer list.
struct ScriptTimer {
    int32_t handle = -1; // the registration; -1 once cancelled
    int32_t interval = 0;
    WideString script;
};

// Whether a number is one of the host command identifiers: 22-73 but 28.
inline bool isHostCommandId(int32_t number) {
    return number >= 22 && number <= 73 && number != 28;
}

// The block shift for an array about to hold n elements: the first k from 2
// whose rounding waste (2^k - n mod 2^k) mod 2^k reaches n / 8 gives blocks
// of 2^(k-1) elements (at most 2^15). So 0 gives 2, 100 gives 8.
uint32_t chooseBlockShift(uint32_t n);
// Sets an empty array's block size by chooseBlockShift.
void chooseBlockSize(uint32_t n, SegmentedArray& array);
