#pragma once
// Script values: one 32-bit word whose low four bits are the kind of value
// and whose upper 28 bits index a counted slot of the value store (or carry
// a small payload). The store owns the pools, counts the references value
// words hold to each slot, recycles slots through free lists and converts
// values between kinds.
//
// A word that refers to a slot holds one reference: copying adds one
// (copyValue), moving hands it over (moveValue) and releasing drops it,
// leaving the word empty (-1). Constructors and allocSlot overwrite their
// target without releasing it: give them an empty word.

#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"
#include "bookengine/script/ScriptNumbers.h"
#include "bookengine/script/ScriptObject.h"
#include "bookengine/script/ScriptStatus.h"

#include <cmath>
#include <cstdint>

class ScriptString;

struct ScriptValue {
    enum Tag : uint32_t {
        Boolean = 0,
        Number = 1,
        Reference = 2,
        Integer = 3,
        String = 4,
        Identifier = 6,
        Undefined = 7,
        // A number whose value is a whole number in 28 signed bits (not
        // -0), held in the word itself: no slot, no count. It reads as a
        // Number everywhere (kind() is Number).
        SmallNumber = 8,
        Empty = 15,
    };
    static constexpr uint32_t kEmptyWord = 0xFFFFFFFFu;
    static constexpr uint32_t kPoolCount = 5; // tags 0-4 have slots

    uint32_t word = kEmptyWord;

    uint32_t tag() const { return word & 15u; }
    // The slot index, or the payload of an immediate tag.
    uint32_t index() const { return word >> 4; }
    bool isEmpty() const { return word == kEmptyWord; }
    bool hasSlot() const { return tag() < kPoolCount; }
    // The tag a value reads as: Number for a small number, else tag().
    uint32_t kind() const { return tag() == SmallNumber ? uint32_t(Number) : tag(); }
    bool isSmallNumber() const { return tag() == SmallNumber; }
    // The payload of a small number.
    int32_t smallNumber() const { return static_cast<int32_t>(word) >> 4; }
    // The small number holding n, which must lie from -2^27 to 2^27-1.
    static ScriptValue smallNumberWord(int32_t n) {
        ScriptValue value;
        value.word = (static_cast<uint32_t>(n) << 4) | SmallNumber;
        return value;
    }
    // A small number holding x, when x is one (a whole number from -2^27
    // to 2^27-1 that is not -0).
    static bool smallNumberOf(double x, ScriptValue& value) {
        if (!(x >= -134217728.0 && x <= 134217727.0))
            return false;
        const int32_t n = static_cast<int32_t>(x);
        if (static_cast<double>(n) != x || (n == 0 && std::signbit(x)))
            return false;
        value = smallNumberWord(n);
        return true;
    }
    static ScriptValue undefined() { return ScriptValue{Undefined}; }
    static ScriptValue identifier(uint32_t number) {
        return ScriptValue{(number << 4) | Identifier};
    }
};

// The payload of a reference slot.
struct ScriptMemberRef {
    ScriptObject* object = nullptr; // null is the script value null
    int32_t memberIndex = -1;       // -1: the object itself
    uint32_t memberIdentifier = 0;  // a member the object implements itself, 0 for none
    uint8_t memberFlag = 0;         // 1: made by a plain member lookup
};

// A pool element: the reference count while in use, the next free slot's
// index (-1 ends the list) while free; the payload follows.
struct ScriptValueSlot {
    int32_t countOrNext = 0;
};
struct ScriptBooleanSlot : ScriptValueSlot {
    uint8_t value = 0;
};
struct ScriptNumberSlot : ScriptValueSlot {
    double value = 0;
};
struct ScriptReferenceSlot : ScriptValueSlot {
    ScriptMemberRef value;
};
struct ScriptIntegerSlot : ScriptValueSlot {
    int32_t value = 0;
};
struct ScriptStringSlot : ScriptValueSlot {
    WideString value;
};

class ScriptValueStore {
public:
    // Slot indexes have 28 bits.
    static constexpr uint32_t kMaxSlots = 1u << 28;

    ScriptValueStore();
    // Tells every object still referred to, once, that it is released, then
    // frees the pools.
    ~ScriptValueStore();
    ScriptValueStore(const ScriptValueStore&) = delete;
    ScriptValueStore& operator=(const ScriptValueStore&) = delete;

    // The slot of a value of tags 0-4, null for other tags. Slot addresses
    // stay valid while their slot is in use.
    ScriptValueSlot* slotOf(const ScriptValue& value) const;
    ScriptBooleanSlot* booleanSlot(const ScriptValue& value) const;
    ScriptNumberSlot* numberSlot(const ScriptValue& value) const;
    ScriptReferenceSlot* referenceSlot(const ScriptValue& value) const;
    ScriptIntegerSlot* integerSlot(const ScriptValue& value) const;
    ScriptStringSlot* stringSlot(const ScriptValue& value) const;
    // A new slot of the tag (count 1, payload cleared) written into value;
    // null (value unchanged) when the pool cannot grow or is full.
    ScriptValueSlot* allocSlot(ScriptValue& value, uint32_t tag);

    // New values; status 0, or 1 when no slot could be had (value unchanged).
    ScriptStatus newBooleanValue(ScriptValue& value, bool content);
    ScriptStatus newNumberValue(ScriptValue& value, double content);
    ScriptStatus newIntegerValue(ScriptValue& value, int32_t content);
    // The string shares the given string's buffer.
    ScriptStatus newStringValue(ScriptValue& value, const WideString& content);
    // A reference to the object itself; the object (when not null) is told
    // it is stored.
    ScriptStatus newObjectValue(ScriptValue& value, ScriptObject* object);
    // A reference slot holding the reference (an object or one of its
    // members); its object, when not null, is told it is stored. A slot's
    // object is only ever written through the store, which counts the
    // slots that refer to each object.
    ScriptStatus newReferenceValue(ScriptValue& value, const ScriptMemberRef& reference);
    // A new empty plain object, owned by this store (it deletes itself when
    // the last value referring to it goes).
    ScriptStatus newPlainObject(ScriptValue& value);

    // destination takes the source's word with one more reference; its old
    // content is not released.
    void copyValue(ScriptValue& destination, const ScriptValue& source);
    // Drops the word's reference; the word becomes empty.
    void release(ScriptValue& value);
    // Nothing for one word; else destination is released and takes the
    // source's word, and the source becomes empty.
    void moveValue(ScriptValue& destination, ScriptValue& source);
    // Every slot referring to oldObject refers to newObject (which may be
    // null) instead; newObject is told it is stored when a slot changed.
    void replaceObject(ScriptObject* newObject, ScriptObject* oldObject);

    // Makes value a value of the tag that nobody else references,
    // converting or copying it when needed, and gives its slot; null with
    // the status on failure, value unchanged.
    ScriptValueSlot* resolveAs(ScriptStatus& status, ScriptValue& value, uint32_t tag);
    // A new value of the tag converted from source, written into newValue;
    // on failure newValue is empty.
    ScriptStatus convertInto(ScriptValue& newValue, uint32_t tag, const ScriptValue& source);
    ScriptStatus convertSlot(ScriptValueSlot* target, const ScriptValueSlot* source,
                             uint32_t sourceTag, uint32_t targetTag);
    // Copies the payload of a slot of the tag (a reference's object is not
    // told); status 26 for a tag without slots.
    ScriptStatus copySlot(ScriptValueSlot* target, const ScriptValueSlot* source, uint32_t tag);

    // The conversions of one slot of the tag (null for tags without slots).
    ScriptStatus toBoolean(const ScriptValueSlot* slot, uint32_t tag, bool& result);
    ScriptStatus toNumber(const ScriptValueSlot* slot, uint32_t tag, double& result);
    ScriptStatus toInteger(const ScriptValueSlot* slot, uint32_t tag, int32_t& result);
    // quoted: a string is written between apostrophes, escaped.
    ScriptStatus toText(const ScriptValueSlot* slot, uint32_t tag, WideString& result, bool quoted);
    // The same, given the value word.
    ScriptStatus toBoolean(const ScriptValue& value, bool& result);
    // A number value is read here; anything else takes readNumber.
    ScriptStatus toNumber(const ScriptValue& value, double& result) {
        if (value.isSmallNumber()) {
            result = value.smallNumber();
            return kScriptOk;
        }
        if (const ScriptNumberSlot* number = numberSlot(value)) {
            result = number->value;
            return kScriptOk;
        }
        return readNumber(value, result);
    }
    ScriptStatus toInteger(const ScriptValue& value, int32_t& result);
    ScriptStatus toText(const ScriptValue& value, WideString& result, bool quoted = false);
    // The text of left followed by the text of right, as toText gives
    // them (the "+" of a string): a new string value in result, or, when
    // left is a string that only its word holds, that string grown in place
    // (left's word moves to result and left becomes empty). Status 12 when
    // either text cannot be had, 1 when the join is longer than a script
    // text may be or cannot be stored.
    ScriptStatus joinTexts(ScriptValue& left, const ScriptValue& right, ScriptValue& result);
    // Turns value into an object value in place: a string becomes a new
    // String object wrapping it, an object value stays; status 9 for other
    // values.
    ScriptStatus toObject(ScriptValue& value);

    // Takes a String wrapper that no slot refers to any more (its text
    // dropped): the next string asked for a member is wrapped in it instead
    // of a new one. One is kept; any other is deleted.
    void keepStringWrapper(ScriptString* wrapper);

    // Appends the script text of a number to out ("NaN" and "0" replace it,
    // sharing the constant texts). Status 1 when out cannot grow.
    ScriptStatus numberToText(double x, WideString& out) const;
    // Reads a number from text as scripts do (trimmed, "," read as ".",
    // empty text 0, anything else NaN). Never fails.
    static void textToNumber(const WideString& text, double& x);

    // The constant texts, pieces of "truefalseundefinednull0NaNInfinity".
    const WideString& constantNames() const { return m_constantNames; }
    // A piece of the constant texts: true, false, undefined, null, 0, NaN, Infinity.
    enum class Constant { True, False, Undefined, Null, Zero, NaN, Infinity };
    void constantText(Constant which, WideString& out) const;

    // The reference of an object value; null for other values.
    __attribute__((always_inline)) const ScriptMemberRef*
    referenceOf(const ScriptValue& value) const {
        const ScriptReferenceSlot* slot = referenceSlot(value);
        return slot && slot->countOrNext > 0 ? &slot->value : nullptr;
    }
    ScriptObject* objectOf(const ScriptValue& value) const {
        const ScriptMemberRef* ref = referenceOf(value);
        return ref ? ref->object : nullptr;
    }
    // copyValue of a reference word whose slot (in use) is at hand.
    __attribute__((always_inline)) void
    copyReference(ScriptValue& destination, const ScriptValue& source, ScriptReferenceSlot& slot) {
        destination = source;
        ++slot.countOrNext;
        ++m_liveRefs[ScriptValue::Reference];
    }
    // release of a word that holds no slot, or a reference slot another
    // word holds too, which are most words a call leaves: no slot is freed.
    // False (nothing done) for any other word.
    __attribute__((always_inline)) bool releaseShared(ScriptValue& value) {
        if (value.hasSlot()) {
            ScriptReferenceSlot* slot = value.tag() == ScriptValue::Reference
                                            ? poolSlot(m_references, ScriptValue::Reference, value)
                                            : nullptr;
            if (!slot || slot->countOrNext <= 1)
                return false;
            --slot->countOrNext;
            --m_liveRefs[ScriptValue::Reference];
        }
        value.word = ScriptValue::kEmptyWord;
        return true;
    }
    // Whether value is an object value whose word holds the only reference
    // to its slot, the only slot of this store that refers to the object:
    // nothing else can reach the object through the store.
    bool holdsOnly(const ScriptValue& value) const {
        const ScriptReferenceSlot* slot = referenceSlot(value);
        const ScriptObject* object = slot ? slot->value.object : nullptr;
        return object && slot->countOrNext == 1 && slot->value.memberIndex == -1 &&
               object->m_storeCount.store == this && object->m_storeCount.slots == 1;
    }
    // Turns a member reference whose word holds the only reference to its
    // slot into a value of the member's object itself, in the same slot;
    // false (nothing changed) for any other value.
    bool becomesObjectValue(const ScriptValue& value) {
        ScriptReferenceSlot* slot = referenceSlot(value);
        if (!slot || slot->countOrNext != 1 || !slot->value.object)
            return false;
        slot->value.memberIndex = -1;
        slot->value.memberIdentifier = 0;
        slot->value.memberFlag = 0;
        return true;
    }
    // References value words hold to slots of the tag.
    uint32_t liveReferences(uint32_t tag) const { return tag < 5 ? m_liveRefs[tag] : 0; }
    // Slots of the tag's pool, in use or free.
    uint32_t slotCount(uint32_t tag) const;
    uint32_t referenceSlotCount() const { return slotCount(ScriptValue::Reference); }
    // Caps a pool below the 28 index bits (0: no further cap).
    void setSlotLimit(uint32_t tag, uint32_t limit) {
        if (tag < 5)
            m_slotLimit[tag] = limit;
    }
    void setReferenceSlotLimit(uint32_t limit) { setSlotLimit(ScriptValue::Reference, limit); }

private:
    // The slot a value is read from and the tag to read it as: a small
    // number's value is put in scratch, read as a Number slot.
    const ScriptValueSlot* readableSlot(const ScriptValue& value, ScriptNumberSlot& scratch,
                                        uint32_t& tag) const {
        if (value.isSmallNumber()) {
            scratch.value = value.smallNumber();
            tag = ScriptValue::Number;
            return &scratch;
        }
        tag = value.tag();
        return slotOf(value);
    }
    ScriptStatus readNumber(const ScriptValue& value, double& result);
    template <class Slot>
    Slot* takeSlot(TypedSegmentedArray<Slot>& pool, uint32_t tag, uint32_t& index);
    template <class Slot>
    Slot* newSlot(TypedSegmentedArray<Slot>& pool, ScriptValue& value, uint32_t tag);
    template <class Slot, class Content>
    ScriptStatus newValue(TypedSegmentedArray<Slot>& pool, ScriptValue& value, uint32_t tag,
                          Content content);
    template <class Slot>
    Slot* poolSlot(const TypedSegmentedArray<Slot>& pool, uint32_t tag,
                   const ScriptValue& value) const;
    // Clears every slot and frees the blocks after the first.
    template <class Slot> void emptyPool(TypedSegmentedArray<Slot>& pool);
    void releaseSlot(const ScriptValue& value, ScriptValueSlot* slot);
    // The last reference of a slot went (release's rarer part, apart so that
    // the common one is small).
    void freeSlot(const ScriptValue& old, ScriptValueSlot* slot);
    // The last reference of a slot went: the slot is freed.
    void releaseLast(const ScriptValue& value, ScriptValueSlot* slot);
    // A slot that now refers to the object, and one that no longer does
    // (true when no slot of this store refers to it any more). An object
    // that another store counts is found by a search of the pool instead.
    void countObject(ScriptObject* object, uint32_t slots);
    bool uncountObject(ScriptObject* object);
    bool objectStillReferred(const ScriptObject* object) const;
    uint32_t slotsReferring(const ScriptObject* object) const;
    // Tells the object that no slot refers to it. Objects released while
    // another is told wait in a list the outermost release works through,
    // so a long chain of objects goes in constant stack.
    void tellReleased(ScriptObject* object);
    void drainPendingReleases();
    // For a reference to a member of a plain object that the store may read
    // directly, the member's value when it is not itself a reference (null
    // with status 7 when the member has no value); null otherwise.
    const ScriptValue* plainMemberValue(const ScriptMemberRef& reference,
                                        ScriptStatus& status) const;
    // The text of a value as toText gives it, without a copy where the
    // value has it already: a string's own units, a constant text, or
    // digits written into room (kNumberTextRoom units); anything else is
    // converted into held.
    ScriptStatus textView(const ScriptValue& value, char16_t* room, WideString& held,
                          const char16_t*& text, uint32_t& length);
    // Drops a string slot's text: a buffer of its own up to kSpareTextUnits
    // is kept for the next join (one at a time, the larger), any other is
    // released.
    void recycleText(WideString& text);
    // Makes text the kept buffer, emptied, when that has room for units.
    bool takeSpareText(WideString& text, uint32_t units);
    // Reads the member or object a reference denotes as a value of the tag.
    ScriptStatus readThroughObject(const ScriptMemberRef& reference, uint32_t tag,
                                   ScriptValue& result, bool* wasString);

    TypedSegmentedArray<ScriptBooleanSlot> m_booleans;
    TypedSegmentedArray<ScriptNumberSlot> m_numbers;
    TypedSegmentedArray<ScriptReferenceSlot> m_references;
    TypedSegmentedArray<ScriptIntegerSlot> m_integers;
    TypedSegmentedArray<ScriptStringSlot> m_strings;
    int32_t m_freeHead[5] = {-1, -1, -1, -1, -1};
    uint32_t m_liveRefs[5] = {0, 0, 0, 0, 0};
    uint32_t m_slotLimit[5] = {0, 0, 0, 0, 0};
    WideString m_constantNames;
    // A slot refers to an object that another store counts.
    bool m_hasUncounted = false;
    bool m_releasing = false;
    // Objects read through while converting a value: a member whose value
    // is a reference to itself (x = x) would be read for ever.
    uint32_t m_readDepth = 0;
    TypedSegmentedArray<ScriptObject*> m_pendingReleases;
    ScriptString* m_spareWrapper = nullptr;
    static constexpr uint32_t kSpareTextUnits = 1024;
    WideString m_spareText;
};

// The slot accessors are on every path that copies or drops a value.
template <class Slot>
inline Slot* ScriptValueStore::poolSlot(const TypedSegmentedArray<Slot>& pool, uint32_t tag,
                                        const ScriptValue& value) const {
    if (value.isEmpty() || value.tag() != tag || value.index() >= pool.count())
        return nullptr;
    return &pool.atUnchecked(value.index());
}

inline ScriptBooleanSlot* ScriptValueStore::booleanSlot(const ScriptValue& value) const {
    return poolSlot(m_booleans, ScriptValue::Boolean, value);
}

inline ScriptNumberSlot* ScriptValueStore::numberSlot(const ScriptValue& value) const {
    return poolSlot(m_numbers, ScriptValue::Number, value);
}

inline ScriptReferenceSlot* ScriptValueStore::referenceSlot(const ScriptValue& value) const {
    return poolSlot(m_references, ScriptValue::Reference, value);
}

inline ScriptIntegerSlot* ScriptValueStore::integerSlot(const ScriptValue& value) const {
    return poolSlot(m_integers, ScriptValue::Integer, value);
}

inline ScriptStringSlot* ScriptValueStore::stringSlot(const ScriptValue& value) const {
    return poolSlot(m_strings, ScriptValue::String, value);
}

inline ScriptValueSlot* ScriptValueStore::slotOf(const ScriptValue& value) const {
    switch (value.tag()) {
    case ScriptValue::Boolean:
        return booleanSlot(value);
    case ScriptValue::Number:
        return numberSlot(value);
    case ScriptValue::Reference:
        return referenceSlot(value);
    case ScriptValue::Integer:
        return integerSlot(value);
    case ScriptValue::String:
        return stringSlot(value);
    default:
        return nullptr;
    }
}

// Copies and drops are on every step of a run.
inline void ScriptValueStore::copyValue(ScriptValue& destination, const ScriptValue& source) {
    destination = source;
    if (ScriptValueSlot* slot = slotOf(source)) {
        ++slot->countOrNext;
        ++m_liveRefs[source.tag()];
    }
}

inline void ScriptValueStore::release(ScriptValue& value) {
    const ScriptValue old = value;
    value.word = ScriptValue::kEmptyWord;
    ScriptValueSlot* slot = slotOf(old);
    if (!slot || slot->countOrNext <= 0)
        return;
    --m_liveRefs[old.tag()];
    if (--slot->countOrNext == 0)
        freeSlot(old, slot);
}

inline ScriptStatus ScriptValueStore::newReferenceValue(ScriptValue& value,
                                                        const ScriptMemberRef& reference) {
    ScriptReferenceSlot* slot = newSlot(m_references, value, ScriptValue::Reference);
    if (!slot)
        return kScriptNoMemory;
    slot->value = reference;
    if (ScriptObject* object = reference.object) {
        ScriptStoreCount& count = object->m_storeCount;
        if (count.store == this)
            ++count.slots;
        else
            countObject(object, 1);
        object->onStoreEvent(kStoreEventStored, this);
    }
    return kScriptOk;
}

// A freed slot of the tag when there is one (count 1, the caller sets the
// payload), else allocSlot.
template <class Slot>
inline Slot* ScriptValueStore::newSlot(TypedSegmentedArray<Slot>& pool, ScriptValue& value,
                                       uint32_t tag) {
    const int32_t head = m_freeHead[tag];
    if (head < 0)
        return static_cast<Slot*>(allocSlot(value, tag));
    Slot* slot = &pool.at(static_cast<uint32_t>(head));
    m_freeHead[tag] = slot->countOrNext;
    slot->countOrNext = 1;
    value.word = (static_cast<uint32_t>(head) << 4) | tag;
    ++m_liveRefs[tag];
    return slot;
}

template <class Slot, class Content>
inline ScriptStatus ScriptValueStore::newValue(TypedSegmentedArray<Slot>& pool, ScriptValue& value,
                                               uint32_t tag, Content content) {
    Slot* slot = newSlot(pool, value, tag);
    if (!slot)
        return kScriptNoMemory;
    slot->value = content;
    return kScriptOk;
}

inline ScriptStatus ScriptValueStore::newBooleanValue(ScriptValue& value, bool content) {
    return newValue(m_booleans, value, ScriptValue::Boolean, static_cast<uint8_t>(content ? 1 : 0));
}

inline ScriptStatus ScriptValueStore::newNumberValue(ScriptValue& value, double content) {
    if (ScriptValue::smallNumberOf(content, value))
        return kScriptOk;
    return newValue(m_numbers, value, ScriptValue::Number, content);
}

inline ScriptStatus ScriptValueStore::newIntegerValue(ScriptValue& value, int32_t content) {
    return newValue(m_integers, value, ScriptValue::Integer, content);
}

inline void ScriptValueStore::moveValue(ScriptValue& destination, ScriptValue& source) {
    if (&destination == &source)
        return;
    release(destination);
    destination = source;
    source.word = ScriptValue::kEmptyWord;
}

// A new array of `capacity` values whose first `count` are those of `from`;
// null when there is no memory for it. The caller frees the old array.
ScriptValue* grownValueArray(const ScriptValue* from, uint32_t count, uint32_t capacity);

// An owning list of values: one reference per element, with one marked
// position and the store the references belong to. The first few elements
// live in the list itself, so that the short scope lists a call copies
// take no allocation.
class ScriptValueList {
public:
    ScriptValueList();
    explicit ScriptValueList(ScriptValueStore* store);
    ~ScriptValueList();
    ScriptValueList(const ScriptValueList&) = delete;
    ScriptValueList& operator=(const ScriptValueList&) = delete;

    // Appends a copy (one more reference); mark makes it the marked element.
    // Status 1 when the list cannot grow.
    ScriptStatus append(const ScriptValue& value, bool mark = false);
    // Appends the value, taking over its reference (value becomes empty).
    // Status 1 when the list cannot grow (value is then unchanged).
    ScriptStatus appendMoved(ScriptValue& value) {
        if (m_count == m_capacity && !reserve(m_count + 1))
            return kScriptNoMemory;
        m_values[m_count++] = value;
        value = ScriptValue();
        return kScriptOk;
    }
    // Takes the last element out with its reference; empty when there is
    // none.
    ScriptValue takeLast() {
        if (m_count <= m_borrowed)
            return ScriptValue();
        const ScriptValue last = m_values[--m_count];
        m_values[m_count] = ScriptValue();
        if (m_markedIndex == static_cast<int32_t>(m_count))
            m_markedIndex = -1;
        return last;
    }
    // The slot of the last element, null for an empty list.
    ScriptValueSlot* lastValueSlot() const;
    // Releases every element and frees the storage.
    void clear();
    // Clears, then takes the other's elements, marked index and store; the
    // other is left empty without a store.
    void moveFrom(ScriptValueList& other);
    // Clears, then copies the other's store, elements (one more reference
    // each) and marked index. Status 1 when the list cannot grow.
    ScriptStatus copyFrom(const ScriptValueList& other);
    // copyFrom without the references: the elements stay the other list's,
    // which must outlive this list's use of them and not change meanwhile
    // (a frame's view of its function's scopes). Elements appended later
    // are this list's own; a copy of this list holds all it copies.
    ScriptStatus borrowFrom(const ScriptValueList& other);

    uint32_t count() const { return m_count; }
    const ScriptValue& at(uint32_t i) const { return m_values[i]; }
    int32_t markedIndex() const { return m_markedIndex; }
    ScriptValueStore* store() const { return m_store; }
    void setStore(ScriptValueStore* store) { m_store = store; }

private:
    static constexpr uint32_t kInlineValues = 4;
    bool reserve(uint32_t n);

    ScriptValue m_inline[kInlineValues];
    ScriptValue* m_values = m_inline;
    uint32_t m_count = 0;
    uint32_t m_capacity = kInlineValues;
    // The first elements, borrowed: they hold no reference of this list.
    uint32_t m_borrowed = 0;
    int32_t m_markedIndex = -1;
    ScriptValueStore* m_store = nullptr;
};

// The text with apostrophe, double quote and backslash escaped by a
// backslash, CR as \r and LF as \n; false when out cannot grow.
bool escapeScriptText(const WideString& text, WideString& out);
// The reverse: \\, \' and \" give the character, \r CR and \n LF; a
// backslash before anything else, or last, is dropped.
bool unescapeScriptText(WideString& out, const WideString& text);
