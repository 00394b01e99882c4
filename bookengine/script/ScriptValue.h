#pragma once
// Script values: one 32-bit word whose low four bits are the kind of value
// and whose upper 28 bits index a counted slot of the value store (or carry
// a small payload). The store owns the pools, counts the references value
// words hold to each slot and recycles slots through free lists.

#include <cstdint>
#include <vector>

class ScriptValueStore;

// Status codes of the script operations.
constexpr int32_t kScriptOk = 0;
constexpr int32_t kScriptNoMemory = 1;
constexpr int32_t kScriptCannotConvert = 26;

// Events an object receives from a value store.
constexpr int32_t kStoreEventStored = 0;   // a slot of the store now refers to it
constexpr int32_t kStoreEventReleased = 1; // no slot refers to it any more

// The base of the objects scripts handle.
class ScriptObject {
public:
    virtual ~ScriptObject() = default;
    virtual void onStoreEvent(int32_t event, ScriptValueStore* store) {
        (void)event;
        (void)store;
    }
    virtual bool isKindOf(int32_t code) {
        (void)code;
        return false;
    }
};

struct ScriptValue {
    enum Tag : uint32_t {
        Boolean = 0,
        Number = 1,
        Reference = 2,
        Integer = 3,
        String = 4,
        Identifier = 6,
        Undefined = 7,
        Empty = 15,
    };
    static constexpr uint32_t kEmptyWord = 0xFFFFFFFFu;

    uint32_t word = kEmptyWord;

    uint32_t tag() const { return word & 15u; }
    uint32_t index() const { return word >> 4; }
    bool isEmpty() const { return word == kEmptyWord; }
    static ScriptValue undefined() { return ScriptValue{Undefined}; }
};

// The payload of a reference slot.
struct ScriptMemberRef {
    ScriptObject* object = nullptr; // null is the script value null
    int32_t memberIndex = -1;       // -1: the object itself
    uint32_t memberIdentifier = 0;
    uint8_t memberFlag = 0;
};

class ScriptValueStore {
public:
    ScriptValueStore() = default;
    // Tells every object still referred to, once, that it is released.
    ~ScriptValueStore();
    ScriptValueStore(const ScriptValueStore&) = delete;
    ScriptValueStore& operator=(const ScriptValueStore&) = delete;

    // A new reference slot holding the object (index -1, no identifier) in
    // value, which must be empty; the object is told it is stored. Status 0,
    // or 1 when no slot could be taken (value stays empty).
    int32_t newObjectValue(ScriptValue& value, ScriptObject* object);
    // destination takes the source's word with one more reference.
    void copyValue(ScriptValue& destination, const ScriptValue& source);
    // Drops the word's reference; the word becomes empty.
    void release(ScriptValue& value);
    void moveValue(ScriptValue& destination, ScriptValue& source);
    // Every slot referring to oldObject refers to newObject instead.
    void replaceObject(ScriptObject* newObject, ScriptObject* oldObject);

    // The reference of an object value; null for other values.
    const ScriptMemberRef* referenceOf(const ScriptValue& value) const;
    ScriptObject* objectOf(const ScriptValue& value) const;
    // References value words hold to slots of the tag.
    uint32_t liveReferences(uint32_t tag) const { return tag < 5 ? m_liveRefs[tag] : 0; }
    uint32_t referenceSlotCount() const { return static_cast<uint32_t>(m_references.size()); }
    // Caps the reference pool (0: no cap beyond the 28 index bits).
    void setReferenceSlotLimit(uint32_t limit) { m_referenceLimit = limit; }

private:
    struct ReferenceSlot {
        int32_t countOrNext = 0; // the count in use, the next free slot when free
        ScriptMemberRef ref;
    };
    void releaseReferenceSlot(uint32_t index);
    bool objectStillReferred(const ScriptObject* object) const;

    std::vector<ReferenceSlot> m_references;
    int32_t m_freeHead[5] = {-1, -1, -1, -1, -1};
    uint32_t m_liveRefs[5] = {0, 0, 0, 0, 0};
    uint32_t m_referenceLimit = 0;
};
