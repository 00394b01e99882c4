/*
 * Keeps script values as small words that name a slot in one pool for each type, and converts,
 * joins and lists them. A slot taken from a pool starts with one reference; when it is freed it
 * joins a free list threaded through its own count field, and the pool is emptied once no
 * reference of its type is left. Reference slots also keep a tally on the object they point to, so
 * that the object is told when the store's last slot for it goes. Conversions find the source
 * slot, switch on its type, and for a reference read the object's member first. Value lists at the
 * end hold such words, either counted as their own or borrowed from another list.
 */
#include "bookengine/script/ScriptValue.h"

#include "bookengine/script/ScriptPlainObject.h"
#include "bookengine/script/ScriptString.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace {

// Pieces of the constant texts: start and length in the shared buffer.
struct Piece {
    // Counted in UTF-16 units from the start of m_constantNames.
    uint32_t start;
    uint32_t length;
};
// Indexed by the numeric value of Constant, so the order here, the enum and the shared text must
// change together. The fourth entry, {18, 4}, cuts "null" out of the text, since "true", "false"
// and "undefined" take up the 18 units before it.
const Piece kPieces[] = {{0, 4}, {4, 5}, {9, 9}, {18, 4}, {22, 1}, {23, 3}, {26, 8}};

// The NaN that values without a slot convert to: quiet, sign bit set.
double negativeNaN() {
    return -std::numeric_limits<double>::quiet_NaN();
}

bool isTrimmed(char16_t c) {
    return isScriptNumberSpace(c);
}

// A decimal integer text with an optional sign, within 32 bits.
bool readDecimalInteger(const WideString& text, int32_t& out) {
    const char16_t* p = text.data();
    uint32_t n = text.length();
    uint32_t at = 0;
    bool negative = false;
    if (at < n && (p[at] == u'+' || p[at] == u'-'))
        negative = p[at++] == u'-';
    // An empty text and a lone sign both end here: at least one digit is required.
    if (at == n)
        return false;
    int64_t value = 0;
    for (; at < n; ++at) {
        if (p[at] < u'0' || p[at] > u'9')
            return false;
        value = value * 10 + (p[at] - u'0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        // 2147483648 itself is let through because it is valid after a minus sign.
        if (value > 0x80000000ll)
            return false;
    }
    if (negative)
        value = -value;
    // Without a minus sign 2147483648 passed the loop and is refused here; "-2147483648" is
    // negative by now and fits.
    if (value > 0x7FFFFFFFll)
        return false;
    out = static_cast<int32_t>(value);
    return true;
}

// Whether text may grow to n units without a new buffer: it is the only
// holder of a buffer of its own that has the room.
bool fitsInPlace(const WideString& text, uint32_t n) {
    const WideStringBuffer* buffer = text.buffer();
    // The text may begin part of the way into its buffer, and the units before it are not usable
    // room: a text that starts at unit 4 of a 20 unit buffer may grow to 16. The sum is made in 64
    // bits so that a large n cannot wrap.
    return buffer && buffer->ownsData && buffer->refCount == 1 &&
           static_cast<uint64_t>(text.data() - buffer->data) + n <= buffer->capacity;
}

} // namespace

ScriptValueStore::ScriptValueStore()
    : m_booleans(5), m_numbers(4), m_references(3), m_integers(4), m_strings(4),
      m_constantNames(u"truefalseundefinednull0NaNInfinity") {}

ScriptValueStore::~ScriptValueStore() {
    // Every slot is cleared first, then each object is told once, in the
    // order of its first slot: an object that deletes itself may release
    // values of this store, which then refer to nothing.
    m_releasing = true;
    // m_releasing stays set to the end of the destructor, so an object that drops further values
    // while it is told has those releases queued by tellReleased, and the drain after each event
    // handles them.
    TypedSegmentedArray<ScriptObject*> told(8);
    for (uint32_t i = 0; i < m_references.count(); ++i) {
        ScriptObject* object = m_references.at(i).value.object;
        if (!object)
            continue;
        // Cleared before any object is told, so that no slot still points to an object that has
        // deleted itself.
        m_references.at(i).value.object = nullptr;
        ScriptStoreCount& count = object->m_storeCount;
        if (count.releasePending)
            continue; // listed already
        // The tally is reset only if this store keeps it; one kept by another store still
        // describes that store's slots.
        if (count.store == this) {
            count.store = nullptr;
            count.slots = 0;
        }
        // From here releasePending means that the object is in the list, which makes the later
        // slots of the same object skip it: three slots to one object lead to one event.
        if (told.append(object) >= 0) {
            count.releasePending = true;
            continue;
        }
        // No room in the list: its other slots are cleared now and it is told.
        for (uint32_t j = i + 1; j < m_references.count(); ++j)
            if (m_references.at(j).value.object == object)
                m_references.at(j).value.object = nullptr;
        object->onStoreEvent(kStoreEventReleased, this);
        drainPendingReleases();
    }
    for (uint32_t i = 0; i < told.count(); ++i) {
        ScriptObject* object = told.at(i);
        // The mark is taken off before the event, because the object may not exist after it.
        object->m_storeCount.releasePending = false;
        object->onStoreEvent(kStoreEventReleased, this);
        drainPendingReleases();
    }
    // Deleted after all the events, since a string wrapper that is told may hand itself back
    // through keepStringWrapper and become the spare one.
    delete m_spareWrapper;
    m_spareWrapper = nullptr;
}

// Takes ownership of wrapper. The store keeps one spare at most, so a second one is deleted at
// once.
void ScriptValueStore::keepStringWrapper(ScriptString* wrapper) {
    if (m_spareWrapper)
        delete wrapper;
    else
        m_spareWrapper = wrapper;
}

// Slots on the free list are included: this is the length of the pool, not the number of live
// values. Tags without a pool give 0.
uint32_t ScriptValueStore::slotCount(uint32_t tag) const {
    switch (tag) {
    case ScriptValue::Boolean:
        return m_booleans.count();
    case ScriptValue::Number:
        return m_numbers.count();
    case ScriptValue::Reference:
        return m_references.count();
    case ScriptValue::Integer:
        return m_integers.count();
    case ScriptValue::String:
        return m_strings.count();
    default:
        return 0;
    }
}

template <class Slot>
Slot* ScriptValueStore::takeSlot(TypedSegmentedArray<Slot>& pool, uint32_t tag, uint32_t& index) {
    // Freed slots are used again before the pool grows. A negative head means that the free list
    // is empty.
    if (m_freeHead[tag] >= 0) {
        index = static_cast<uint32_t>(m_freeHead[tag]);
        Slot* slot = &pool.at(index);
        // While a slot is free, countOrNext holds the index of the next free one. It must be read
        // here, before allocSlot overwrites it with a count of 1.
        m_freeHead[tag] = slot->countOrNext;
        // A freed slot may still hold its old value, so it is reset to look like a fresh one.
        slot->value = decltype(slot->value)();
        return slot;
    }
    index = pool.count();
    // A limit of 0 for a tag means that only kMaxSlots applies.
    if (index >= kMaxSlots || (m_slotLimit[tag] && index >= m_slotLimit[tag]))
        return nullptr;
    return pool.appendSlot();
}

// On failure nullptr is returned and value keeps the word it had; the word is written only once a
// slot has been found.
ScriptValueSlot* ScriptValueStore::allocSlot(ScriptValue& value, uint32_t tag) {
    ScriptValueSlot* slot = nullptr;
    uint32_t index = 0;
    switch (tag) {
    case ScriptValue::Boolean:
        slot = takeSlot(m_booleans, tag, index);
        break;
    case ScriptValue::Number:
        slot = takeSlot(m_numbers, tag, index);
        break;
    case ScriptValue::Reference:
        slot = takeSlot(m_references, tag, index);
        break;
    case ScriptValue::Integer:
        slot = takeSlot(m_integers, tag, index);
        break;
    case ScriptValue::String:
        slot = takeSlot(m_strings, tag, index);
        break;
    default:
        return nullptr;
    }
    if (!slot)
        return nullptr;
    slot->countOrNext = 1;
    // The low four bits carry the tag and the rest the slot index, so index 3 gives 0x30 plus the
    // tag. The new slot's single reference belongs to this word.
    value.word = (index << 4) | tag;
    ++m_liveRefs[tag];
    return slot;
}

ScriptStatus ScriptValueStore::newStringValue(ScriptValue& value, const WideString& content) {
    ScriptStringSlot* slot = newSlot(m_strings, value, ScriptValue::String);
    if (!slot)
        return kScriptNoMemory;
    slot->value = content;
    return kScriptOk;
}

ScriptStatus ScriptValueStore::newObjectValue(ScriptValue& value, ScriptObject* object) {
    ScriptMemberRef reference;
    reference.object = object;
    return newReferenceValue(value, reference);
}

ScriptStatus ScriptValueStore::newPlainObject(ScriptValue& value) {
    auto* object = new (std::nothrow) ScriptPlainObject();
    if (!object)
        return kScriptNoMemory;
    object->setStore(this);
    object->setOwnedByStore(true);
    object->setPlainMembers();
    // Until a slot refers to the object nobody else will delete it, so a failure here has to.
    if (newObjectValue(value, object) != kScriptOk) {
        delete object;
        return kScriptNoMemory;
    }
    return kScriptOk;
}

// A slot other than a string's, while others of its tag live, goes straight
// onto the free list; a reference's object is told when this was the last
// slot of the store that referred to it.
void ScriptValueStore::freeSlot(const ScriptValue& old, ScriptValueSlot* slot) {
    // The caller has already taken this reference off m_liveRefs, so 0 here means that no other
    // value of the tag is left.
    const uint32_t tag = old.tag();
    // These two cases need the longer way: a string's buffer may be kept for later use, and the
    // last reference of a tag empties its whole pool.
    if (tag == ScriptValue::String || m_liveRefs[tag] == 0) {
        releaseLast(old, slot);
        return;
    }
    ScriptObject* object = nullptr;
    if (tag == ScriptValue::Reference) {
        auto* reference = static_cast<ScriptReferenceSlot*>(slot);
        object = reference->value.object;
        // A free slot must not name an object, or the searches over the pool could take it for a
        // live one.
        reference->value.object = nullptr;
    }
    slot->countOrNext = m_freeHead[tag];
    m_freeHead[tag] = static_cast<int32_t>(old.index());
    if (!object)
        return;
    ScriptStoreCount& count = object->m_storeCount;
    // The common case, one of several slots, needs no call. The last slot, and an object counted
    // by another store, go through uncountObject.
    if (count.store == this && count.slots > 1)
        --count.slots;
    else if (uncountObject(object))
        tellReleased(object);
}

void ScriptValueStore::releaseLast(const ScriptValue& value, ScriptValueSlot* slot) {
    releaseSlot(value, slot);
}

template <class Slot> void ScriptValueStore::emptyPool(TypedSegmentedArray<Slot>& pool) {
    pool.clear();
    if (pool.blockCount() > 1) {
        // Slot 0 marks the first block as in use while the others go.
        pool.atGrow(0);
        pool.trimBlocks();
        pool.removeLast();
    }
}

// Tells whether a live slot of this store still names the object, by walking the reference pool. A
// free slot can also have a positive countOrNext, as that is its link, but its object was cleared
// when it was released and so does not match.
bool ScriptValueStore::objectStillReferred(const ScriptObject* object) const {
    if (m_liveRefs[ScriptValue::Reference] == 0)
        return false;
    // A block at a time: the slots of a block lie side by side.
    const uint32_t count = m_references.count();
    for (uint32_t i = 0; i < count;) {
        uint32_t n = 0;
        const ScriptReferenceSlot* run = m_references.runAt(i, &n);
        for (uint32_t k = 0; k < n; ++k)
            if (run[k].value.object == object && run[k].countOrNext > 0)
                return true;
        i += n;
    }
    return false;
}

uint32_t ScriptValueStore::slotsReferring(const ScriptObject* object) const {
    uint32_t found = 0;
    for (uint32_t i = 0; i < m_references.count(); ++i) {
        const ScriptReferenceSlot& slot = m_references.at(i);
        if (slot.value.object == object && slot.countOrNext > 0)
            ++found;
    }
    return found;
}

// An object carries the tally of one store at a time. The store that finds it untaken becomes the
// counting one; any other store sets m_hasUncounted and later relies on searching its pool. The
// slots must be written before this call, because the search has to find them.
void ScriptValueStore::countObject(ScriptObject* object, uint32_t slots) {
    ScriptStoreCount& count = object->m_storeCount;
    if (count.store == this) {
        count.slots += slots;
    } else if (!count.store) {
        // Slots written while another store counted it are found by search.
        count.store = this;
        // If 2 older slots went uncounted and 1 was written just now, the search gives 3, where
        // slots alone would say 1 and the object would be told too early.
        count.slots = m_hasUncounted ? slotsReferring(object) : slots;
    } else {
        m_hasUncounted = true;
    }
}

// Returns true when the object has lost its last slot in this store and is to be told. The caller
// must already have cleared the slot it is giving up, otherwise the search would still find it.
bool ScriptValueStore::uncountObject(ScriptObject* object) {
    ScriptStoreCount& count = object->m_storeCount;
    if (count.store != this)
        return !objectStillReferred(object);
    if (count.slots > 1) {
        --count.slots;
        return false;
    }
    // Giving up the tally lets whichever store next refers to the object become the one that
    // counts it.
    count.slots = 0;
    count.store = nullptr;
    return true;
}

// Only the outermost release sends its event directly; those caused by it are queued. A chain of
// 1000 objects that each drop the next is therefore worked off in a loop and not by 1000 nested
// calls.
void ScriptValueStore::tellReleased(ScriptObject* object) {
    ScriptStoreCount& count = object->m_storeCount;
    if (m_releasing) {
        // The object is already waiting in the queue and must not be told twice.
        if (count.releasePending)
            return;
        if (m_pendingReleases.append(object) >= 0) {
            count.releasePending = true;
            return;
        }
        // No room in the list: told at once.
        object->onStoreEvent(kStoreEventReleased, this);
        return;
    }
    m_releasing = true;
    object->onStoreEvent(kStoreEventReleased, this);
    // Drained while m_releasing is still set, so that releases made by the queued objects join the
    // same queue.
    drainPendingReleases();
    m_releasing = false;
}

void ScriptValueStore::drainPendingReleases() {
    // The count is read afresh each time round, since an event may add more objects. The latest
    // one added is taken first.
    while (m_pendingReleases.count() > 0) {
        ScriptObject* object = *m_pendingReleases.last();
        m_pendingReleases.removeLast();
        // Done before the event: the object may delete itself in it, and one that is skipped below
        // must be able to be queued again.
        object->m_storeCount.releasePending = false;
        // One that a slot refers to again waits for its next release.
        if (object->m_storeCount.store == this || (m_hasUncounted && objectStillReferred(object)))
            continue;
        object->onStoreEvent(kStoreEventReleased, this);
    }
}

// The longer release, for strings and for the last reference of a tag. As in freeSlot, the caller
// has already lowered m_liveRefs.
void ScriptValueStore::releaseSlot(const ScriptValue& value, ScriptValueSlot* slot) {
    const uint32_t tag = value.tag();
    ScriptObject* object = nullptr;
    if (tag == ScriptValue::Reference) {
        auto* reference = static_cast<ScriptReferenceSlot*>(slot);
        // Remembered before the pool may be emptied, because the slot can no longer be read after
        // that.
        object = reference->value.object;
        reference->value.object = nullptr;
    }
    if (m_liveRefs[tag] == 0) {
        // The last reference of the tag: its whole pool goes (every slot
        // cleared, strings destroyed). The first block's memory stays for
        // the next value, so a run that makes and drops one value at a time
        // does not allocate and free a block each time.
        switch (tag) {
        case ScriptValue::Boolean:
            emptyPool(m_booleans);
            break;
        case ScriptValue::Number:
            emptyPool(m_numbers);
            break;
        case ScriptValue::Reference:
            emptyPool(m_references);
            break;
        case ScriptValue::Integer:
            emptyPool(m_integers);
            break;
        case ScriptValue::String:
            emptyPool(m_strings);
            break;
        default:
            break;
        }
        // The free list named slots of the pool just emptied; following it would lead to indices
        // that the pool does not have.
        m_freeHead[tag] = -1;
    } else {
        if (tag == ScriptValue::String)
            recycleText(static_cast<ScriptStringSlot*>(slot)->value);
        // Some other value of the tag is alive, so the pool stays and this slot goes to the head
        // of the free list.
        slot->countOrNext = m_freeHead[tag];
        m_freeHead[tag] = static_cast<int32_t>(value.index());
    }
    // Told last, with the bookkeeping done: the object may delete itself,
    // or drop values of its own.
    if (object && uncountObject(object))
        tellReleased(object);
}

// Turns the slots that name oldObject to newObject, leaving the rest of each member reference as
// it is. Only newObject gets an event; oldObject is not told that it was released.
void ScriptValueStore::replaceObject(ScriptObject* newObject, ScriptObject* oldObject) {
    uint32_t changed = 0;
    for (uint32_t i = 0; i < m_references.count(); ++i) {
        ScriptReferenceSlot& slot = m_references.at(i);
        if (slot.countOrNext > 0 && slot.value.object == oldObject) {
            slot.value.object = newObject;
            ++changed;
        }
    }
    if (!changed)
        return;
    // The tally moves as a whole: if three slots were changed, oldObject gives up its tally and
    // newObject gains three.
    if (oldObject && oldObject->m_storeCount.store == this) {
        // Every slot of this store that referred to it changed.
        oldObject->m_storeCount.store = nullptr;
        oldObject->m_storeCount.slots = 0;
    }
    if (newObject) {
        countObject(newObject, changed);
        newObject->onStoreEvent(kStoreEventStored, this);
    }
}

void ScriptValueStore::constantText(Constant which, WideString& out) const {
    const Piece& piece = kPieces[static_cast<int>(which)];
    m_constantNames.substring(out, piece.start, piece.length);
}

// ---------------------------------------------------------------------------
// Conversions

ScriptValueSlot* ScriptValueStore::resolveAs(ScriptStatus& status, ScriptValue& value,
                                             uint32_t tag) {
    status = kScriptOk;
    // A slot of the right type with a single reference can be handed out as it is. A shared one is
    // converted into a new slot even when the type fits, so that writing to the result does not
    // change the other values that use it.
    if (value.tag() == tag) {
        ScriptValueSlot* slot = slotOf(value);
        if (slot && slot->countOrNext == 1)
            return slot;
    }
    // Converted on the side and moved in at the end, so value keeps what it had when the
    // conversion fails.
    ScriptValue converted;
    status = convertInto(converted, tag, value);
    if (status != kScriptOk)
        return nullptr;
    moveValue(value, converted);
    return slotOf(value);
}

ScriptStatus ScriptValueStore::convertInto(ScriptValue& newValue, uint32_t tag,
                                           const ScriptValue& source) {
    // Emptied first, so newValue must not be the same variable as source.
    newValue.word = ScriptValue::kEmptyWord;
    // Nothing is converted into a reference here; toObject is what makes an object out of a
    // string.
    if (tag == ScriptValue::Reference || tag >= ScriptValue::kPoolCount)
        return kScriptCannotConvert;
    // The source's slot before the new one is taken: taking a slot never
    // moves another, so the pointer stays good.
    ScriptNumberSlot scratch;
    // sourceSlot may point into scratch, which therefore has to live until the conversion is done.
    uint32_t sourceTag = 0;
    const ScriptValueSlot* sourceSlot = readableSlot(source, scratch, sourceTag);
    ScriptValueSlot* slot = allocSlot(newValue, tag);
    if (!slot)
        return kScriptNoMemory;
    const ScriptStatus status = convertSlot(slot, sourceSlot, sourceTag, tag);
    // The target slot may be half filled by now. It is given back, so a failed conversion does not
    // use up a slot.
    if (status != kScriptOk)
        release(newValue);
    return status;
}

ScriptStatus ScriptValueStore::convertSlot(ScriptValueSlot* target, const ScriptValueSlot* source,
                                           uint32_t sourceTag, uint32_t targetTag) {
    // A word without its slot does not count as the same type: it goes on to the conversions,
    // which treat it as empty.
    if (sourceTag == targetTag && source)
        return copySlot(target, source, targetTag);
    switch (targetTag) {
    case ScriptValue::Boolean: {
        bool b = false;
        const ScriptStatus status = toBoolean(source, sourceTag, b);
        static_cast<ScriptBooleanSlot*>(target)->value = b ? 1 : 0;
        return status;
    }
    case ScriptValue::Number:
        return toNumber(source, sourceTag, static_cast<ScriptNumberSlot*>(target)->value);
    case ScriptValue::Integer:
        return toInteger(source, sourceTag, static_cast<ScriptIntegerSlot*>(target)->value);
    case ScriptValue::String:
        return toText(source, sourceTag, static_cast<ScriptStringSlot*>(target)->value, false);
    default:
        return kScriptCannotConvert;
    }
}

ScriptStatus ScriptValueStore::copySlot(ScriptValueSlot* target, const ScriptValueSlot* source,
                                        uint32_t tag) {
    switch (tag) {
    case ScriptValue::Boolean:
        static_cast<ScriptBooleanSlot*>(target)->value =
            static_cast<const ScriptBooleanSlot*>(source)->value;
        return kScriptOk;
    case ScriptValue::Number:
        static_cast<ScriptNumberSlot*>(target)->value =
            static_cast<const ScriptNumberSlot*>(source)->value;
        return kScriptOk;
    case ScriptValue::Reference: {
        // The target is a new slot: it refers to nothing yet.
        const ScriptMemberRef& reference = static_cast<const ScriptReferenceSlot*>(source)->value;
        // Written before it is counted, because countObject may find the slots by searching the
        // pool.
        static_cast<ScriptReferenceSlot*>(target)->value = reference;
        if (reference.object)
            countObject(reference.object, 1);
        return kScriptOk;
    }
    case ScriptValue::Integer:
        static_cast<ScriptIntegerSlot*>(target)->value =
            static_cast<const ScriptIntegerSlot*>(source)->value;
        return kScriptOk;
    case ScriptValue::String:
        return static_cast<ScriptStringSlot*>(target)->value.assign(
                   static_cast<const ScriptStringSlot*>(source)->value)
                   ? kScriptOk
                   : kScriptNoMemory;
    default:
        return kScriptCannotConvert;
    }
}

// A shortcut for members of plain objects that avoids a temporary slot. It has three outcomes: a
// value to convert; nullptr with status unchanged, where the caller must ask the object; and
// nullptr with an error status, where the caller must stop. Callers set status to kScriptOk
// beforehand so that they can tell the last two apart.
const ScriptValue* ScriptValueStore::plainMemberValue(const ScriptMemberRef& reference,
                                                      ScriptStatus& status) const {
    uint32_t position = 0;
    const ScriptPlainObject* plain = ScriptPlainObject::directMember(reference, position);
    if (!plain)
        return nullptr;
    const ScriptValue& value = plain->memberValue(position);
    if (value.isEmpty()) {
        status = kScriptCannotGet; // what the plain object's getValue answers
        return nullptr;
    }
    // A member that holds another reference is left to readThroughObject, whose depth limit ends a
    // circle of references.
    return value.tag() == ScriptValue::Reference ? nullptr : &value;
}

// Reads the member into result and converts that to tag. On success the caller owns result and has
// to release it; on failure it is released here.
ScriptStatus ScriptValueStore::readThroughObject(const ScriptMemberRef& reference, uint32_t tag,
                                                 ScriptValue& result, bool* wasString) {
    ScriptStatus status = kScriptOk;
    result.word = ScriptValue::kEmptyWord;
    // A value that refers on and on to references is not converted.
    constexpr uint32_t kMostReads = 64;
    // The conversion below can come back here for a value that is again a reference. The depth is
    // kept in the store, so it covers the whole nest of calls, and the 65th read within one
    // another fails.
    if (m_readDepth >= kMostReads)
        return kScriptConversionFailed;
    ++m_readDepth;
    // The reference is copied: the call may release the slot it came from.
    const ScriptMemberRef ref = reference;
    ref.object->getValue(status, ref, *this, result, tag);
    if (status == kScriptOk) {
        // Noted before the conversion, after which the number 5 and the string "5" are both
        // strings. toText needs the difference to quote only the second.
        if (wasString)
            *wasString = result.tag() == ScriptValue::String;
        resolveAs(status, result, tag);
    }
    --m_readDepth;
    if (status != kScriptOk)
        release(result);
    return status;
}

ScriptStatus ScriptValueStore::toBoolean(const ScriptValueSlot* slot, uint32_t tag, bool& result) {
    result = false;
    // A missing slot is treated as an empty value whatever its tag says, so the casts below have a
    // slot to work on.
    switch (slot ? tag : ScriptValue::Empty) {
    case ScriptValue::Boolean:
        result = static_cast<const ScriptBooleanSlot*>(slot)->value != 0;
        return kScriptOk;
    case ScriptValue::Number: {
        const double x = static_cast<const ScriptNumberSlot*>(slot)->value;
        // Both zeros compare equal to 0, so 0, -0 and NaN are false and other numbers true.
        result = !(x == 0 || std::isnan(x));
        return kScriptOk;
    }
    case ScriptValue::Integer:
        result = static_cast<const ScriptIntegerSlot*>(slot)->value != 0;
        return kScriptOk;
    case ScriptValue::String:
        // Only the length counts: "0" and "false" are true, the empty string is false.
        result = static_cast<const ScriptStringSlot*>(slot)->value.length() != 0;
        return kScriptOk;
    case ScriptValue::Reference: {
        const ScriptMemberRef& ref = static_cast<const ScriptReferenceSlot*>(slot)->value;
        // A reference to no object is false, as result already says.
        if (!ref.object)
            return kScriptOk;
        ScriptStatus direct = kScriptOk;
        if (const ScriptValue* held = plainMemberValue(ref, direct))
            return toBoolean(*held, result);
        if (direct != kScriptOk)
            return direct;
        ScriptValue read;
        const ScriptStatus status = readThroughObject(ref, ScriptValue::Boolean, read, nullptr);
        if (status == kScriptOk) {
            // Copied out before the release, which may clear the slot or hand it to the next
            // value.
            result = booleanSlot(read)->value != 0;
            release(read);
        }
        return status;
    }
    default:
        // Unlike the conversions to number, integer and text, an empty value is an error here.
        return kScriptCannotConvert;
    }
}

ScriptStatus ScriptValueStore::toNumber(const ScriptValueSlot* slot, uint32_t tag, double& result) {
    // The answer for an empty value, which reaches the default case without setting result.
    result = negativeNaN();
    switch (slot ? tag : ScriptValue::Empty) {
    case ScriptValue::Boolean:
        result = static_cast<const ScriptBooleanSlot*>(slot)->value ? 1 : 0;
        return kScriptOk;
    case ScriptValue::Number:
        result = static_cast<const ScriptNumberSlot*>(slot)->value;
        return kScriptOk;
    case ScriptValue::Integer:
        result = static_cast<const ScriptIntegerSlot*>(slot)->value;
        return kScriptOk;
    case ScriptValue::String:
        // Text cannot make this conversion fail: what does not read as a number gives NaN with a
        // good status.
        textToNumber(static_cast<const ScriptStringSlot*>(slot)->value, result);
        return kScriptOk;
    case ScriptValue::Reference: {
        const ScriptMemberRef& ref = static_cast<const ScriptReferenceSlot*>(slot)->value;
        // A reference to no object counts as 0, not as NaN.
        result = 0;
        if (!ref.object)
            return kScriptOk;
        ScriptStatus direct = kScriptOk;
        if (const ScriptValue* held = plainMemberValue(ref, direct))
            return toNumber(*held, result);
        if (direct != kScriptOk)
            return direct;
        ScriptValue read;
        const ScriptStatus status = readThroughObject(ref, ScriptValue::Number, read, nullptr);
        if (status == kScriptOk) {
            result = numberSlot(read)->value;
            release(read);
        }
        return status;
    }
    default:
        return kScriptOk; // NaN
    }
}

ScriptStatus ScriptValueStore::toInteger(const ScriptValueSlot* slot, uint32_t tag,
                                         int32_t& result) {
    result = 0;
    switch (slot ? tag : ScriptValue::Empty) {
    case ScriptValue::Boolean:
        result = static_cast<const ScriptBooleanSlot*>(slot)->value ? 1 : 0;
        return kScriptOk;
    // 4294967301 is 2 to the 32nd plus 5 and gives 5; 3000000000 gives -1294967296; -1.5 gives -1.
    case ScriptValue::Number:
        // The low 32 bits of the 64-bit truncation.
        result = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(
            truncateToInt64(static_cast<const ScriptNumberSlot*>(slot)->value))));
        return kScriptOk;
    case ScriptValue::Integer:
        result = static_cast<const ScriptIntegerSlot*>(slot)->value;
        return kScriptOk;
    case ScriptValue::String:
        // Stricter than toNumber: "12" and "-7" are read, while "", " 12" and "1.5" fail, since
        // spaces, points and blank texts are not accepted.
        return readDecimalInteger(static_cast<const ScriptStringSlot*>(slot)->value, result)
                   ? kScriptOk
                   : kScriptNoMemory;
    case ScriptValue::Reference: {
        const ScriptMemberRef& ref = static_cast<const ScriptReferenceSlot*>(slot)->value;
        if (!ref.object)
            return kScriptOk;
        ScriptStatus direct = kScriptOk;
        if (const ScriptValue* held = plainMemberValue(ref, direct))
            return toInteger(*held, result);
        if (direct != kScriptOk)
            return direct;
        ScriptValue read;
        const ScriptStatus status = readThroughObject(ref, ScriptValue::Integer, read, nullptr);
        if (status == kScriptOk) {
            result = integerSlot(read)->value;
            release(read);
        }
        return status;
    }
    default:
        return kScriptOk; // 0
    }
}

// With quoted set, strings come out escaped between single quotes, so that it's becomes 'it\'s';
// other types look the same either way.
ScriptStatus ScriptValueStore::toText(const ScriptValueSlot* slot, uint32_t tag, WideString& result,
                                      bool quoted) {
    // Cleared before the source is read, so result must not be the text held in the source slot
    // itself.
    result.clear();
    switch (slot ? tag : ScriptValue::Empty) {
    case ScriptValue::Boolean:
        constantText(static_cast<const ScriptBooleanSlot*>(slot)->value ? Constant::True
                                                                        : Constant::False,
                     result);
        return kScriptOk;
    case ScriptValue::Number:
        return numberToText(static_cast<const ScriptNumberSlot*>(slot)->value, result);
    case ScriptValue::Integer:
        return result.appendInt(static_cast<const ScriptIntegerSlot*>(slot)->value)
                   ? kScriptOk
                   : kScriptNoMemory;
    case ScriptValue::String: {
        const WideString& text = static_cast<const ScriptStringSlot*>(slot)->value;
        if (!quoted)
            return result.assign(text) ? kScriptOk : kScriptNoMemory;
        WideString escaped;
        if (!escapeScriptText(text, escaped) || !result.append(u"'", 1) ||
            !result.append(escaped) || !result.append(u"'", 1))
            return kScriptNoMemory;
        return kScriptOk;
    }
    case ScriptValue::Reference: {
        const ScriptMemberRef& ref = static_cast<const ScriptReferenceSlot*>(slot)->value;
        if (!ref.object) {
            constantText(Constant::Null, result);
            return kScriptOk;
        }
        ScriptValue read;
        bool wasString = false;
        ScriptStatus status = readThroughObject(ref, ScriptValue::String, read, &wasString);
        if (status == kScriptOk) {
            const ScriptStringSlot* text = stringSlot(read);
            // The member is already a string slot here, so this inner call takes the String case
            // and cannot go round again. A member that was a number is left without quotes.
            if (quoted && wasString)
                status = toText(text, ScriptValue::String, result, true);
            else if (!result.assign(text->value))
                status = kScriptNoMemory;
            release(read);
        }
        return status;
    }
    default:
        constantText(Constant::Undefined, result);
        return kScriptOk;
    }
}

ScriptStatus ScriptValueStore::toBoolean(const ScriptValue& value, bool& result) {
    ScriptNumberSlot scratch;
    uint32_t tag = 0;
    const ScriptValueSlot* slot = readableSlot(value, scratch, tag);
    return toBoolean(slot, tag, result);
}

ScriptStatus ScriptValueStore::readNumber(const ScriptValue& value, double& result) {
    // Numbers, and variables that hold one, are read where they lie.
    const ScriptValue* held = &value;
    // Looks one step through a variable: if x holds 5, a reference to x is answered from the
    // member itself without taking a slot.
    if (const ScriptReferenceSlot* slot = referenceSlot(value)) {
        uint32_t position = 0;
        const ScriptPlainObject* plain = ScriptPlainObject::directMember(slot->value, position);
        if (plain)
            held = &plain->memberValue(position);
    }
    if (const ScriptNumberSlot* number = numberSlot(*held)) {
        result = number->value;
        return kScriptOk;
    }
    if (const ScriptIntegerSlot* integer = integerSlot(*held)) {
        result = integer->value;
        return kScriptOk;
    }
    // Small numbers lie in the word and have no slot, so they must be answered before the call
    // below, which works on slots.
    if (held->isSmallNumber()) {
        result = held->smallNumber();
        return kScriptOk;
    }
    // Starts again from value and not from held, so a member of another type or an empty one goes
    // through the full reference handling and gets its status from there.
    return toNumber(slotOf(value), value.tag(), result);
}

ScriptStatus ScriptValueStore::toInteger(const ScriptValue& value, int32_t& result) {
    ScriptNumberSlot scratch;
    uint32_t tag = 0;
    const ScriptValueSlot* slot = readableSlot(value, scratch, tag);
    return toInteger(slot, tag, result);
}

ScriptStatus ScriptValueStore::toText(const ScriptValue& value, WideString& result, bool quoted) {
    ScriptNumberSlot scratch;
    uint32_t tag = 0;
    const ScriptValueSlot* slot = readableSlot(value, scratch, tag);
    return toText(slot, tag, result, quoted);
}

// Makes a value usable for member access. An object stays as it is, a string is replaced by a
// wrapper around its text, and other types are refused.
ScriptStatus ScriptValueStore::toObject(ScriptValue& value) {
    if (value.tag() == ScriptValue::Reference && referenceOf(value))
        return kScriptOk;
    const ScriptStringSlot* slot = stringSlot(value);
    if (!slot)
        return kScriptInvalidType;
    // The spare wrapper is taken out of the store before it is used, so that it cannot be handed
    // out a second time.
    ScriptString* wrapper = m_spareWrapper;
    m_spareWrapper = nullptr;
    if (wrapper)
        wrapper->setText(slot->value);
    else
        wrapper = new (std::nothrow) ScriptString(slot->value);
    if (!wrapper)
        return kScriptNoMemory;
    ScriptValue object;
    // On failure value is still the string it was; the wrapper, to which no slot refers, is
    // deleted here.
    if (newObjectValue(object, wrapper) != kScriptOk) {
        delete wrapper;
        return kScriptNoMemory;
    }
    // By now the wrapper has the text, so the string value can be let go.
    moveValue(value, object);
    return kScriptOk;
}

ScriptStatus ScriptValueStore::numberToText(double x, WideString& out) const {
    if (std::isnan(x)) {
        constantText(Constant::NaN, out);
        return kScriptOk;
    }
    // Catches -0 as well, which is therefore written without a sign.
    if (x == 0) {
        constantText(Constant::Zero, out);
        return kScriptOk;
    }
    char16_t digits[kNumberTextRoom];
    const uint32_t n = formatNumberText(x, digits);
    return out.append(digits, n) ? kScriptOk : kScriptNoMemory;
}

// Gives a text to read without making a string value where possible. The pointer leads to the
// string's own units, to room, to held or to the store's constant names, so it is good only while
// these stay unchanged. room must have kNumberTextRoom units.
ScriptStatus ScriptValueStore::textView(const ScriptValue& value, char16_t* room, WideString& held,
                                        const char16_t*& text, uint32_t& length) {
    // A word without its slot reads as undefined, as toText has it.
    Constant constant = Constant::Undefined;
    switch (value.tag()) {
    case ScriptValue::String:
        if (const ScriptStringSlot* slot = stringSlot(value)) {
            text = slot->value.data();
            length = slot->value.length();
            return kScriptOk;
        }
        break;
    case ScriptValue::Integer:
        if (const ScriptIntegerSlot* slot = integerSlot(value)) {
            text = room;
            length = formatIntegerText(slot->value, room);
            return kScriptOk;
        }
        break;
    case ScriptValue::SmallNumber:
        if (value.smallNumber() == 0) {
            constant = Constant::Zero;
        } else {
            text = room;
            length = formatNumberText(value.smallNumber(), room);
            return kScriptOk;
        }
        break;
    case ScriptValue::Number:
        if (const ScriptNumberSlot* slot = numberSlot(value)) {
            const double x = slot->value;
            if (std::isnan(x)) {
                constant = Constant::NaN;
            } else if (x == 0) {
                constant = Constant::Zero;
            } else {
                text = room;
                length = formatNumberText(x, room);
                return kScriptOk;
            }
        }
        break;
    case ScriptValue::Boolean:
        if (const ScriptBooleanSlot* slot = booleanSlot(value))
            constant = slot->value ? Constant::True : Constant::False;
        break;
    case ScriptValue::Reference:
        if (const ScriptReferenceSlot* slot = referenceSlot(value)) {
            // The object's text has no other holder that is sure to last, so it is kept in held
            // for as long as the caller needs the view.
            const ScriptStatus status = toText(slot, ScriptValue::Reference, held, false);
            text = held.data();
            length = held.length();
            return status;
        }
        break;
    default:
        break;
    }
    // Reached for zero, NaN, booleans, empty values and words whose slot is gone.
    const Piece& piece = kPieces[static_cast<int>(constant)];
    text = m_constantNames.data() + piece.start;
    length = piece.length;
    return kScriptOk;
}

// Leaves text without its content either way, but may keep its buffer for the next join. The
// buffer must be the text's own, unshared and no larger than kSpareTextUnits, so that the store
// does not hold on to a huge one.
void ScriptValueStore::recycleText(WideString& text) {
    const WideStringBuffer* buffer = text.buffer();
    const WideStringBuffer* spare = m_spareText.buffer();
    // The larger of the two is kept.
    if (buffer && buffer->ownsData && buffer->refCount == 1 &&
        buffer->capacity <= kSpareTextUnits && (!spare || spare->capacity < buffer->capacity))
        m_spareText = std::move(text);
    else
        text.clear();
}

// Hands the spare buffer over if it has room for units; after that the store has none until
// recycleText keeps another. On false text is unchanged.
bool ScriptValueStore::takeSpareText(WideString& text, uint32_t units) {
    if (!fitsInPlace(m_spareText, units))
        return false;
    // What is wanted is the room, so the old characters are dropped after the move.
    text = std::move(m_spareText);
    text.setEmpty();
    return true;
}

// When left is a string that only this value refers to, its slot becomes the result and left is
// emptied. In all other successful cases left stays as it was and result gets a new slot.
ScriptStatus ScriptValueStore::joinTexts(ScriptValue& left, const ScriptValue& right,
                                         ScriptValue& result) {
    char16_t leftRoom[kNumberTextRoom];
    char16_t rightRoom[kNumberTextRoom];
    WideString leftHeld;
    WideString rightHeld;
    const char16_t* a = nullptr;
    const char16_t* b = nullptr;
    uint32_t aLength = 0;
    uint32_t bLength = 0;
    if (textView(left, leftRoom, leftHeld, a, aLength) != kScriptOk ||
        textView(right, rightRoom, rightHeld, b, bLength) != kScriptOk)
        return kScriptConversionFailed;
    // Added in 64 bits, so that two long texts cannot wrap round to a small total and pass the
    // limit.
    const uint64_t total = static_cast<uint64_t>(aLength) + bLength;
    if (total > kMaxScriptTextUnits)
        return kScriptNoMemory;
    // A string that nothing else holds takes the right text itself (a
    // buffer it shares with other strings is copied first); otherwise the
    // join is a new string.
    ScriptStringSlot* own = stringSlot(left);
    const bool inPlace = own && own->countOrNext == 1;
    WideString joined;
    WideString& text = inPlace ? own->value : joined;
    // The left text already lies at the front of the buffer, so only the right one is copied
    // behind it. If right shares that buffer, as in joining a text to itself, the buffer has two
    // holders and the other branch is taken.
    if (total && inPlace && fitsInPlace(text, static_cast<uint32_t>(total))) {
        char16_t* out = nullptr;
        text.writablePointer(static_cast<uint32_t>(total), &out);
        if (bLength)
            std::memcpy(out + aLength, b, bLength * sizeof(char16_t));
    } else if (total) {
        // Joins come in runs ("a" + b + ": " + c): a string made by one has
        // room for the next to append in place. The buffer is the store's
        // spare one when that has the room.
        const auto room = static_cast<uint32_t>(total + total / 2 + 8);
        // For a total of 10 units the room is 10 + 5 + 8 = 23, so later joins up to 23 units need
        // no new buffer. The limit on total keeps this sum well within 32 bits.
        WideString fresh;
        char16_t* out = nullptr;
        if ((!takeSpareText(fresh, room) && !fresh.reserve(room)) ||
            !fresh.writablePointer(static_cast<uint32_t>(total), &out))
            return kScriptNoMemory;
        // Both copies come before recycleText, because a may point into the very buffer that is
        // given up there.
        if (aLength)
            std::memcpy(out, a, aLength * sizeof(char16_t));
        if (bLength)
            std::memcpy(out + aLength, b, bLength * sizeof(char16_t));
        if (inPlace)
            recycleText(text);
        text = std::move(fresh);
    }
    // The word moves over together with its reference. left has to be emptied, or the one
    // reference would be released twice.
    if (inPlace) {
        result = left;
        left = ScriptValue();
        return kScriptOk;
    }
    ScriptStringSlot* slot = newSlot(m_strings, result, ScriptValue::String);
    if (!slot)
        return kScriptNoMemory;
    slot->value = std::move(joined);
    return kScriptOk;
}

// Blank text gives 0 and unreadable text NaN. Spaces at both ends are ignored, and so are spaces
// between a sign and the digits: "- 5" gives -5.
void ScriptValueStore::textToNumber(const WideString& text, double& x) {
    x = 0;
    const char16_t* p = text.data();
    uint32_t start = 0;
    uint32_t end = text.length();
    while (start < end && isTrimmed(p[start]))
        ++start;
    while (end > start && isTrimmed(p[end - 1]))
        --end;
    if (start == end)
        return;
    bool negative = false;
    if (p[start] == u'-' || p[start] == u'+') {
        negative = p[start] == u'-';
        ++start;
        while (start < end && isTrimmed(p[start]))
            ++start;
        if (start == end)
            return; // a lone sign reads as 0
    }
    // Up to 64 units are copied on the stack; longer texts need an allocation, which is freed
    // below.
    char16_t buffer[64];
    const uint32_t n = end - start;
    char16_t* copy = n <= 64 ? buffer : new (std::nothrow) char16_t[n];
    if (!copy) {
        // There is no status to return, so running out of memory shows as NaN.
        x = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    // A decimal comma is read like a point, so "1,5" gives 1.5. The copy is needed because the
    // text's own buffer may be shared.
    for (uint32_t i = 0; i < n; ++i)
        copy[i] = p[start + i] == u',' ? u'.' : p[start + i];
    double value = 0;
    if (!parseNumberText(copy, n, &value))
        value = std::numeric_limits<double>::quiet_NaN();
    if (copy != buffer)
        delete[] copy;
    // The sign was cut off before parsing and is applied here, so "-0" gives -0.
    x = negative ? -value : value;
}

// ---------------------------------------------------------------------------
// Value lists

ScriptValueList::ScriptValueList() = default;

ScriptValueList::ScriptValueList(ScriptValueStore* store) : m_store(store) {}

ScriptValueList::~ScriptValueList() {
    clear();
}

// Copies the bare words without counting new references. The references pass to the new array, so
// the caller must drop the old one without releasing its values.
ScriptValue* grownValueArray(const ScriptValue* from, uint32_t count, uint32_t capacity) {
    auto* values = new (std::nothrow) ScriptValue[capacity];
    if (values)
        std::copy(from, from + count, values);
    return values;
}

// Grows to double the capacity, or to n if that is more: from 8, asking for 9 gives 16 and asking
// for 40 gives 40. On failure the list is unchanged.
bool ScriptValueList::reserve(uint32_t n) {
    if (n <= m_capacity)
        return true;
    uint64_t capacity = static_cast<uint64_t>(m_capacity) * 2;
    if (capacity < n)
        capacity = n;
    if (capacity > ScriptValueStore::kMaxSlots)
        return false;
    auto* values = grownValueArray(m_values, m_count, static_cast<uint32_t>(capacity));
    if (!values)
        return false;
    // The first few values lie inside the list object itself and must not be deleted.
    if (m_values != m_inline)
        delete[] m_values;
    m_values = values;
    m_capacity = static_cast<uint32_t>(capacity);
    return true;
}

ScriptStatus ScriptValueList::append(const ScriptValue& value, bool mark) {
    if (m_count == m_capacity && !reserve(m_count + 1))
        return kScriptNoMemory;
    ScriptValue& slot = m_values[m_count];
    // With a store the list takes a reference of its own, which clear gives back. Without one it
    // holds a bare word and releases nothing.
    if (m_store)
        m_store->copyValue(slot, value);
    else
        slot = value;
    ++m_count;
    // There is one mark for each list, so a later marked value takes over from an earlier one.
    if (mark)
        m_markedIndex = static_cast<int32_t>(m_count - 1);
    return kScriptOk;
}

ScriptValueSlot* ScriptValueList::lastValueSlot() const {
    if (!m_store || m_count == 0)
        return nullptr;
    return m_store->slotOf(m_values[m_count - 1]);
}

void ScriptValueList::clear() {
    // Emptied before the releases: a release may reach this list again.
    ScriptValue* values = m_values;
    // These copies drive the loop below, since the members already describe an empty list by then.
    const uint32_t count = m_count;
    const uint32_t borrowed = m_borrowed;
    m_values = m_inline;
    m_count = 0;
    m_borrowed = 0;
    m_capacity = kInlineValues;
    // The first borrowed words are counted by another list; releasing them here would take away
    // that list's references.
    if (m_store)
        for (uint32_t i = borrowed; i < count; ++i)
            m_store->release(values[i]);
    if (values != m_inline)
        delete[] values;
}

// No reference is counted or released for the moved values: the words change owner, and what this
// list held before is released first.
void ScriptValueList::moveFrom(ScriptValueList& other) {
    if (&other == this)
        return;
    clear();
    // Values inside the other object have to be copied, as their memory stays there. They fit,
    // because clear has put this list back on its own inline array. An allocated array is simply
    // taken over.
    if (other.m_values == other.m_inline) {
        for (uint32_t i = 0; i < other.m_count; ++i)
            m_inline[i] = other.m_inline[i];
    } else {
        m_values = other.m_values;
        m_capacity = other.m_capacity;
    }
    m_count = other.m_count;
    m_borrowed = other.m_borrowed;
    m_markedIndex = other.m_markedIndex;
    m_store = other.m_store;
    // The other list is left empty, without a store or a mark, so its destructor neither releases
    // the moved values nor deletes their array.
    other.m_values = other.m_inline;
    other.m_count = 0;
    other.m_borrowed = 0;
    other.m_capacity = kInlineValues;
    other.m_store = nullptr;
    other.m_markedIndex = -1;
}

// Takes the words without counting them, so other must keep its values for as long as this list
// uses them. Values appended later are the list's own: after borrowing 3 and appending 2, clear
// releases only the last two.
ScriptStatus ScriptValueList::borrowFrom(const ScriptValueList& other) {
    if (&other == this)
        return kScriptOk;
    clear();
    m_store = other.m_store;
    m_markedIndex = other.m_markedIndex;
    if (!reserve(other.m_count))
        return kScriptNoMemory;
    for (uint32_t i = 0; i < other.m_count; ++i)
        m_values[i] = other.m_values[i];
    m_count = other.m_count;
    // Set once all the words are in place; it covers exactly the values that came from other.
    m_borrowed = other.m_count;
    return kScriptOk;
}

ScriptStatus ScriptValueList::copyFrom(const ScriptValueList& other) {
    if (&other == this)
        return kScriptOk;
    // Starts as a borrowed list, so a failure leaves nothing to release.
    const ScriptStatus status = borrowFrom(other);
    if (status != kScriptOk)
        return status;
    // The borrowed words become the list's own.
    if (m_store)
        for (uint32_t i = 0; i < m_count; ++i)
            m_store->copyValue(m_values[i], m_values[i]);
    // Only now, with each word counted, may clear release them all.
    m_borrowed = 0;
    return kScriptOk;
}

// ---------------------------------------------------------------------------
// Escapes

bool escapeScriptText(const WideString& text, WideString& out) {
    // A first pass looks for something to escape, so the usual text without any is assigned as it
    // is and not built up unit by unit.
    const char16_t* p = text.data();
    const uint32_t n = text.length();
    bool needed = false;
    for (uint32_t i = 0; i < n && !needed; ++i)
        needed = p[i] == u'\'' || p[i] == u'"' || p[i] == u'\\' || p[i] == u'\r' || p[i] == u'\n';
    if (!needed)
        return out.assign(text);
    WideString result;
    // A guess that a quarter of the units need a second one: 8 units reserve 12. A text with more
    // escapes than that makes append find the room.
    if (!result.reserve(n + n / 4 + 2))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        const char16_t c = p[i];
        bool ok = true;
        if (c == u'\'' || c == u'"' || c == u'\\') {
            // Quotes and the backslash keep their own character behind a backslash, while line
            // ends are written as the letters r and n. unescapeScriptText turns both forms back.
            const char16_t pair[2] = {u'\\', c};
            ok = result.append(pair, 2);
        } else if (c == u'\r') {
            ok = result.append(u"\\r", 2);
        } else if (c == u'\n') {
            ok = result.append(u"\\n", 2);
        } else {
            ok = result.append(&c, 1);
        }
        if (!ok)
            return false;
    }
    // out is written only here, so it keeps its old text when building the escaped one fails.
    out = std::move(result);
    return true;
}

bool unescapeScriptText(WideString& out, const WideString& text) {
    const char16_t* p = text.data();
    const uint32_t n = text.length();
    bool needed = false;
    for (uint32_t i = 0; i < n && !needed; ++i)
        needed = p[i] == u'\\';
    if (!needed)
        return out.assign(text);
    WideString result;
    // Each escape gets shorter and other units stay single, so n units are enough for the whole
    // result.
    if (!result.reserve(n))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        char16_t c = p[i];
        if (c == u'\\') {
            // Steps on to the escaped character, so the second of two backslashes is taken as text
            // and does not start an escape of its own.
            if (++i == n)
                break; // a backslash standing last is dropped
            c = p[i];
            if (c == u'r')
                c = u'\r';
            else if (c == u'n')
                c = u'\n';
        }
        if (!result.append(&c, 1))
            return false;
    }
    out = std::move(result);
    return true;
}
