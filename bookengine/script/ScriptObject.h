#pragma once
// The interface of everything a script can name: a fixed set of nine
// operations through which the interpreter looks members up, reads, writes
// and calls them. Operations never throw: each writes a status (0 success)
// through its first parameter and leaves its result where the caller says.

#include "bookengine/script/ScriptIdentifiers.h"
#include "bookengine/script/ScriptStatus.h"

#include <cstdint>

struct ScriptMemberRef;
struct ScriptValue;
class ScriptValueStack;
class ScriptValueStore;

// Events an object receives from a value store.
constexpr int32_t kStoreEventStored = 0;   // a slot of the store now refers to it
constexpr int32_t kStoreEventReleased = 1; // no slot refers to it any more

// Object kinds.
constexpr int32_t kScriptKindObject = 0;   // the base and most host objects
constexpr int32_t kScriptKindFunction = 1; // functions declared in script text
constexpr int32_t kScriptKindPlain = 2;    // plain objects and what derives from them

// The hints of getValue: the tag the caller will convert the result to.
constexpr uint32_t kScriptHintBoolean = 0;
constexpr uint32_t kScriptHintNumber = 1;
constexpr uint32_t kScriptHintInteger = 3;
constexpr uint32_t kScriptHintText = 4;
constexpr uint32_t kScriptHintAny = 15;

// isKindOf codes.
constexpr int32_t kScriptRecordSetInterface = 0;

// What a value store keeps on an object it refers to: how many of its
// reference slots refer to it (so that dropping one is not a search), and
// whether the object waits to be told that the last one went. A copy of an
// object starts with none.
struct ScriptStoreCount {
    ScriptStoreCount() = default;
    ScriptStoreCount(const ScriptStoreCount&) {}
    ScriptStoreCount& operator=(const ScriptStoreCount&) { return *this; }

    ScriptValueStore* store = nullptr; // the store that counts, null for none
    uint32_t slots = 0;
    bool releasePending = false;
};

class ScriptObject {
public:
    virtual ~ScriptObject() = default;
    virtual int32_t kind();
    // Resolves name on the object into reference, which arrives describing
    // the object (or a sub-object of it); with create a missing plain member
    // may be made. Base: status 4.
    virtual void findMember(ScriptStatus& status, const ScriptMemberName& name,
                            ScriptMemberRef& reference, bool create);
    // The member at a position, for enumerating members. Base: status 4.
    virtual void findIndexedMember(ScriptStatus& status, uint32_t position,
                                   ScriptMemberRef& reference, ScriptMemberName& name);
    // Calls the referenced member (or the object itself) with the last count
    // values of the stack as arguments, the first deepest; result is
    // replaced. Base: status 9.
    virtual void callMember(ScriptStatus& status, const ScriptMemberRef& reference, uint32_t count,
                            ScriptValueStack& stack, ScriptValue& result);
    // Base: status 6.
    virtual void setValue(ScriptStatus& status, const ScriptMemberRef& reference,
                          ScriptValueStore& store, const ScriptValue& value);
    // Reads the referenced member into result; with no member it is the
    // object's own primitive value. hint names the tag the caller wants.
    // Base: status 7.
    virtual void getValue(ScriptStatus& status, const ScriptMemberRef& reference,
                          ScriptValueStore& store, ScriptValue& result, uint32_t hint);
    // Whether the object offers the interface of that code. Base: false.
    virtual bool isKindOf(int32_t code);
    // Event 0 when a slot of store takes the object, 1 when no slot of it
    // refers to it any more. Base: nothing.
    virtual void onStoreEvent(int32_t event, ScriptValueStore* store);

    // For an object whose named members are a plain object's member list
    // that only the plain object's class finds and reads: the member index
    // its references give member 0 (a plain object of a store's own making
    // 0; a host that keeps its script variables that way answers its
    // positions above its own, and only for names without an identifier
    // number). -1 for every other object.
    int32_t plainMemberBase() const { return m_plainMemberBase; }
    // Whether the object is a function declared in script text (kind()
    // kScriptKindFunction), known without asking the object.
    bool isScriptFunction() const { return m_scriptFunction; }

protected:
    int32_t m_plainMemberBase = -1;
    bool m_scriptFunction = false;

private:
    friend class ScriptValueStore;
    ScriptStoreCount m_storeCount;
};
