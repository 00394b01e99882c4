/*
 * Keeps the working state of a script run: operands, call frames, frame variables and the first
 * failure. The runner links its frame records into a chain, and a left record is taken again by
 * the next call from the same place. Names are searched through a scope list from the innermost
 * object outwards, giving a reference that is read in a separate step. Values travel as plain
 * words: whoever moves one empties the source, and whoever drops one releases it through the
 * store, which must therefore outlive the run.
 */
#include "bookengine/script/ScriptRunSupport.h"

#include "bookengine/script/ScriptPlainObject.h"

#include <new>
#include <utility>

// ---------------------------------------------------------------------------
// Frame records

ScriptScopeRecord::~ScriptScopeRecord() {
    // The this-value is a bare word that only the store can release; the scope list, the code and
    // the name let go by themselves.
    if (store)
        store->release(thisValue);
}

ScriptScopeRecord& ScriptScopeRecord::operator=(ScriptScopeRecord&& other) noexcept {
    if (this == &other)
        return *this;
    // Done first, through this record's own store, because both the value and the store are
    // overwritten below.
    if (store)
        store->release(thisValue);
    codeStart = other.codeStart;
    codeEnd = other.codeEnd;
    position = other.position;
    argumentCount = other.argumentCount;
    keepResult = other.keepResult;
    constructing = other.constructing;
    activation = other.activation;
    slotBase = other.slotBase;
    functionIndex = other.functionIndex;
    other.slotBase = -1;
    thisValue = other.thisValue;
    // The word was taken over without a copy through the store, so the source must be emptied or
    // its destructor would release the same value again.
    other.thisValue = ScriptValue();
    thisOf = other.thisOf;
    other.thisOf = nullptr;
    scopeList.moveFrom(other.scopeList);
    scopesOf = other.scopesOf;
    other.scopesOf = nullptr;
    stackHeight = other.stackHeight;
    line = other.line;
    functionName = std::move(other.functionName);
    functionNameOf = other.functionNameOf;
    other.functionNameOf = nullptr;
    code = std::move(other.code);
    codeOf = other.codeOf;
    other.codeOf = nullptr;
    store = other.store;
    return *this;
}

// ---------------------------------------------------------------------------
// Value stack

ScriptValueStack::ScriptValueStack() : m_frames(2) {}

ScriptValueStack::ScriptValueStack(ScriptValueStore* store) : ScriptValueStack() {
    m_store = store;
}

ScriptValueStack::~ScriptValueStack() {
    clear();
}

// The value is consumed on failure too, so a caller of pushValue holds nothing afterwards whatever
// the status.
void ScriptValueStack::refusePush(ScriptValue& value, ScriptStatus& status) {
    if (m_store)
        m_store->release(value);
    value = ScriptValue();
    status = kScriptNoMemory;
}

// Capacities run 64, 128, 256 and so on up to 2^28; doubling that last one still fits 32 bits, so
// the limit check sees the true number. On failure the old array stays in use.
bool ScriptValueStack::growValues() {
    // Indexes of the stack and of frame heights are 32-bit and signed.
    constexpr uint32_t kMostValues = 1u << 28;
    const uint32_t capacity = m_valueCapacity ? m_valueCapacity * 2 : 64;
    if (capacity > kMostValues)
        return false;
    auto* values = grownValueArray(m_values, m_valueCount, capacity);
    if (!values)
        return false;
    // Freed without releasing the values, which now belong to the new array. References into the
    // old one end here.
    delete[] m_values;
    m_values = values;
    m_valueCapacity = capacity;
    return true;
}

void ScriptValueStack::moveOut(ScriptValue* words, ScriptValue* destination, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        ScriptValue& word = words[i];
        ScriptValue& target = destination[i];
        if (&target != &word) {
            if (m_store)
                m_store->release(target);
            target = word;
        }
        // pushValue writes over the words above the top without releasing them, so a word that was
        // moved out has to be left empty.
        word = ScriptValue();
    }
}

void ScriptValueStack::pushFrame(ScriptScopeRecord& frame, ScriptStatus& status) {
    // Popped records are kept for reuse: after five pushes and two pops the next push takes index
    // 3 and allocates nothing. When there is no room, frame has not been moved from yet and the
    // caller still has it.
    ScriptScopeRecord* slot =
        m_frameCount < m_frames.count() ? &m_frames.at(m_frameCount) : m_frames.appendSlot();
    if (!slot) {
        status = kScriptNoMemory;
        return;
    }
    *slot = std::move(frame);
    ++m_frameCount;
    status = kScriptOk;
}

bool ScriptValueStack::popFrame(ScriptScopeRecord& current) {
    if (m_frameCount == 0)
        return false;
    // One more than the arguments, for the callee below them: a call with 2 arguments drops 3
    // values. This must precede the move, which overwrites argumentCount with the caller's.
    popValues(nullptr, static_cast<uint32_t>(current.argumentCount) + 1);
    current = std::move(m_frames.at(--m_frameCount));
    return true;
}

void ScriptValueStack::restoreFrame(ScriptScopeRecord& current) {
    if (m_frameCount > 0)
        current = std::move(m_frames.at(--m_frameCount));
}

void ScriptValueStack::clear() {
    // The records go before the values, because their views of a name, scopes or unit point into
    // functions that callees on the stack keep.
    m_frames.freeBlocks();
    m_frameCount = 0;
    popValues(nullptr, m_valueCount);
    delete[] m_values;
    m_values = nullptr;
    // With the capacity back at 0 the stack can still be used: the next push allocates afresh.
    m_valueCapacity = 0;
}

// ---------------------------------------------------------------------------
// Names

void findName(ScriptStatus& status, const ScriptMemberName& name, ScriptMemberRef& found,
              const ScriptValueList& scopeList) {
    // This is also the answer for a list without a store or with no objects in it.
    status = kScriptMemberUnknown;
    ScriptValueStore* store = scopeList.store();
    if (!store)
        return;
    // The list is outermost first, so counting down lets an inner scope hide an outer one of the
    // same name. The test comes before the decrement, which keeps the unsigned index from
    // wrapping.
    for (uint32_t i = scopeList.count(); i-- > 0;) {
        ScriptObject* object = store->objectOf(scopeList.at(i));
        if (!object)
            continue;
        // Made anew for each object, since findMember refuses a reference that already names a
        // member.
        ScriptMemberRef reference;
        object->findMember(status, name, reference, false);
        if (status == kScriptOk) {
            found = reference;
            return;
        }
        // Another failure ends the search, so that a match further out does not cover it up.
        if (status != kScriptMemberUnknown)
            return;
    }
}

void lookupName(ScriptStatus& status, const ScriptMemberName& name, ScriptMemberRef& found,
                const ScriptValueList& scopeList) {
    findName(status, name, found, scopeList);
    ScriptValueStore* store = scopeList.store();
    const uint32_t count = scopeList.count();
    if (status != kScriptMemberUnknown || !store || count == 0)
        return;
    // Nobody has it: it becomes a member of the innermost scope.
    ScriptObject* last = store->objectOf(scopeList.at(count - 1));
    if (!last)
        return;
    ScriptMemberRef reference;
    // A plain object normally leaves the member it creates here without a value: assigning to the
    // unknown name works, while reading it first gives kScriptCannotGet.
    last->findMember(status, name, reference, true);
    if (status == kScriptOk)
        found = reference;
}

void resolveName(ScriptStatus& status, const ScriptMemberName& name, ScriptValue& out,
                 const ScriptValueList& scopeList) {
    ScriptMemberRef found;
    lookupName(status, name, found, scopeList);
    if (status != kScriptOk)
        return;
    ScriptValue made;
    // The store cannot be null here, as the lookup succeeds only with one.
    status = scopeList.store()->newReferenceValue(made, found);
    // Written over without a release, so out should hold nothing that needs releasing.
    if (status == kScriptOk)
        out = made;
}

ScriptStatus readMemberReference(ScriptValue& value, ScriptValueStore& store) {
    const ScriptMemberRef* ref = store.referenceOf(value);
    // An ordinary value, or a reference to an object that names no member, is already readable and
    // stays as it is.
    if (!ref || !ref->object || (ref->memberIndex == -1 && ref->memberIdentifier == 0))
        return kScriptOk;
    // Copied so that the read does not depend on the store's own record of the reference while
    // getValue runs.
    const ScriptMemberRef reference = *ref;
    ScriptValue read;
    uint32_t position = 0;
    if (const ScriptPlainObject* plain = ScriptPlainObject::directMember(reference, position)) {
        // What the plain object's getValue gives, without the calls.
        if (!plain->readMember(position, store, read))
            return kScriptCannotGet;
        store.moveValue(value, read);
        return kScriptOk;
    }
    ScriptStatus status = kScriptOk;
    reference.object->getValue(status, reference, store, read, kScriptHintAny);
    // On failure value keeps its reference; only what the read may have left in the temporary is
    // released.
    if (status != kScriptOk) {
        store.release(read);
        return status;
    }
    store.moveValue(value, read);
    return kScriptOk;
}

// ---------------------------------------------------------------------------
// Functions

void ScriptFunction::bind(ScriptStatus& status, ScriptCode* code, int32_t functionIndex,
                          const ScriptValueList& scopeList, const WideString& name) {
    m_code.assign(code);
    m_functionIndex = functionIndex;
    // A kept entry belongs to the unit bound before and must not be found again for the new one.
    keepEntry(nullptr, 0);
    m_name = name;
    // The other fields are already set when this copy fails, so a caller has to check the status
    // before using the function.
    status = m_scopeList.copyFrom(scopeList);
}

int32_t ScriptFunction::kind() {
    return kScriptKindFunction;
}

void ScriptFunction::findMember(ScriptStatus& status, const ScriptMemberName& name,
                                ScriptMemberRef& reference, bool) {
    // Any name but the call member is unknown, and the create flag is ignored, so no member can be
    // added to a function through lookup.
    if (name.number != kIdentifierCallMember || reference.memberIndex != -1 ||
        reference.memberIdentifier != 0) {
        status = kScriptMemberUnknown;
        return;
    }
    reference.object = this;
    reference.memberIdentifier = kIdentifierCallMember;
    status = kScriptOk;
}

// There is no ownership flag as in the plain object: a released function deletes itself, so it has
// to be made with new.
void ScriptFunction::onStoreEvent(int32_t event, ScriptValueStore*) {
    if (event == kStoreEventReleased)
        delete this;
}

// ---------------------------------------------------------------------------
// Run context

ScriptRunner::ScriptRunner(ScriptValueStore& store) : m_store(store), m_stack(&store) {
    // The first frame is part of the runner and is not entered like the others, so it gets its
    // store here; without one its this-value would not be released.
    m_frame.store = &store;
    m_frame.scopeList.setStore(&store);
}

// Taken only when the current record has no record above it yet. Linking the new one there lets
// the next call from this frame reuse it. On failure the current frame and both counters stay
// unchanged.
ScriptScopeRecord* ScriptRunner::enterNewFrame(ScriptStatus& status) {
    ScriptScopeRecord* record = m_entered.appendSlot();
    if (!record) {
        status = kScriptNoMemory;
        return nullptr;
    }
    ++m_frameChanges;
    ++m_depth;
    record->caller = m_current;
    m_current->above = record;
    m_current = record;
    status = kScriptOk;
    return record;
}

void ScriptRunner::clearStack() {
    ++m_frameChanges;
    // The chain is cut back before the blocks are freed: a stale above would make the next
    // enterFrame hand out a destroyed record. The first frame keeps its own contents.
    m_current = &m_frame;
    m_frame.above = nullptr;
    m_depth = 0;
    m_entered.freeBlocks();
    m_stack.clear();
    releaseVariables(0);
}

// The variables are bare words in a plain array, so they are released by hand; the stack and the
// records clean up in their own destructors afterwards.
ScriptRunner::~ScriptRunner() {
    releaseVariables(0);
    delete[] m_variables;
}

// With 60 words in use, 10 more wanted and room for 64, the need is 70 and the capacity becomes
// 128. The array moves, so a reference from variable() does not outlive a call that takes more
// variables. The limit keeps each base within a signed 32-bit number.
bool ScriptRunner::growVariables(uint32_t n) {
    // Frames and their variables are bounded by the call depth.
    const uint64_t needed = static_cast<uint64_t>(m_variableCount) + n;
    uint64_t capacity = m_variableCapacity ? m_variableCapacity : 64;
    while (capacity < needed)
        capacity *= 2;
    if (capacity > (1u << 28))
        return false;
    auto* words = grownValueArray(m_variables, m_variableCount, static_cast<uint32_t>(capacity));
    if (!words)
        return false;
    delete[] m_variables;
    m_variables = words;
    m_variableCapacity = static_cast<uint32_t>(capacity);
    return true;
}

// The answer speaks for the whole run: after an earlier failure it is false even if this
// conversion succeeded. Use the slot only when it is true.
bool ScriptRunner::toNumber(ScriptNumberSlot*& slot, ScriptValue& value) {
    ScriptStatus status = kScriptOk;
    slot = static_cast<ScriptNumberSlot*>(m_store.resolveAs(status, value, ScriptValue::Number));
    return fail(status);
}

bool ScriptRunner::toText(ScriptStringSlot*& slot, ScriptValue& value) {
    ScriptStatus status = kScriptOk;
    slot = static_cast<ScriptStringSlot*>(m_store.resolveAs(status, value, ScriptValue::String));
    return fail(status);
}

bool ScriptRunner::toBoolean(ScriptBooleanSlot*& slot, ScriptValue& value) {
    ScriptStatus status = kScriptOk;
    slot = static_cast<ScriptBooleanSlot*>(m_store.resolveAs(status, value, ScriptValue::Boolean));
    return fail(status);
}

bool ScriptRunner::toObject(ScriptValue& value) {
    return fail(m_store.toObject(value));
}

// ---------------------------------------------------------------------------
// Block sizes

uint32_t chooseBlockShift(uint32_t n) {
    // For 1000 the allowance is 125. Blocks of 4 and 8 waste 0, 16 wastes 8, 32 up to 1024 waste
    // 24 each, and 2048 wastes 1048, so k stops at 11 and the result is 10, blocks of 1024. Below
    // 8 elements the allowance is 0 and the first step already stops, giving 1.
    const uint32_t allowed = n / 8;
    uint32_t k = 2;
    for (; k <= SegmentedArrayBase::kMaxShift; ++k) {
        const uint64_t block = 1ull << k;
        // The outer remainder turns a whole block into 0 when n is an exact multiple.
        const uint64_t waste = (block - n % block) % block;
        if (waste >= allowed)
            break;
    }
    // The last size before the waste grew too large. If no size reaches the allowance, k has run
    // one past the largest shift and this gives that shift.
    return k - 1;
}

void chooseBlockSize(uint32_t n, SegmentedArray& array) {
    array.setBlockShift(static_cast<int>(chooseBlockShift(n)),
                        static_cast<int>(array.elementSize()));
}
