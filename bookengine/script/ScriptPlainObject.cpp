/*
 * Implements a script object whose named members lie in one array of name, hash and value entries,
 * searched from the front. A lookup answers with a reference made of the object and an entry's
 * position, and reads and writes later check that position against the member count. The array
 * starts inside the object and moves to the heap when it outgrows that room. Values are released
 * through the store the object has been told of, so the store has to be set before values can be
 * let go. With a flag set, the same class acts as the Object constructor, and the memory of freed
 * objects is handed out again per thread.
 */
#include "bookengine/script/ScriptPlainObject.h"

#include "bookengine/script/ScriptRunSupport.h"

#include <new>

namespace {

// Under the address checker every object has memory of its own, so that a
// use after the free is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kReuseObjects = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kReuseObjects = false;
#else
constexpr bool kReuseObjects = true;
#endif
#else
constexpr bool kReuseObjects = true;
#endif

// Freed plain objects' memory, a list through the blocks' first word, per
// thread (objects are made and freed on the thread of their runs); freed
// for good when the thread ends.
struct FreeObjects {
    // The link lies over the first word of the dead object's own memory, so the list needs no
    // memory of its own. A block must therefore be destroyed before it is put here.
    struct Block {
        Block* next;
    };
    // With 64 blocks listed, the 65th one freed goes back to the heap.
    static constexpr uint32_t kMost = 64;
    Block* head = nullptr;
    uint32_t count = 0;

    ~FreeObjects() {
        while (head) {
            Block* next = head->next;
            ::operator delete(head);
            head = next;
        }
        count = kMost; // objects freed later on this thread go at once
    }
};
thread_local FreeObjects t_freeObjects;

} // namespace

// Goes through the form that does not throw, so that both share the free list.
void* ScriptPlainObject::operator new(size_t size) {
    if (void* memory = operator new(size, std::nothrow))
        return memory;
    throw std::bad_alloc();
}

// The list holds blocks of exactly this class's size: a larger derived object must not get one, so
// another size goes to the heap. A reused block still has its old bytes, and the constructor has
// to set every field.
void* ScriptPlainObject::operator new(size_t size, const std::nothrow_t&) noexcept {
    FreeObjects& free = t_freeObjects;
    if (kReuseObjects && size == sizeof(ScriptPlainObject) && free.head) {
        FreeObjects::Block* block = free.head;
        free.head = block->next;
        --free.count;
        return block;
    }
    return ::operator new(size, std::nothrow);
}

// The destructor is virtual, so size is that of the object's real class even when it is deleted
// through a base pointer. This keeps blocks of derived classes of another size out of the list.
void ScriptPlainObject::operator delete(void* memory, size_t size) noexcept {
    FreeObjects& free = t_freeObjects;
    if (kReuseObjects && memory && size == sizeof(ScriptPlainObject) &&
        free.count < FreeObjects::kMost) {
        auto* block = static_cast<FreeObjects::Block*>(memory);
        block->next = free.head;
        free.head = block;
        ++free.count;
        return;
    }
    ::operator delete(memory);
}

ScriptPlainObject::ScriptPlainObject() : ScriptPlainObject(3) {}

// The shift gives the first heap capacity: 3 gives 8 entries, 4 gives 16. The inline entries are
// used first in either case.
ScriptPlainObject::ScriptPlainObject(int blockShift) : m_growth(1u << blockShift) {}

ScriptPlainObject::~ScriptPlainObject() {
    // The values go back to the store before their array is freed, as deleting the entries does
    // not release them there.
    releaseMembers();
    if (m_members != m_inline)
        delete[] m_members;
}

ScriptPlainObject* ScriptPlainObject::newObjectConstructor(ScriptValueStore* store) {
    auto* object = new (std::nothrow) ScriptPlainObject(4);
    if (!object)
        return nullptr;
    object->m_isObjectConstructor = true;
    object->m_ownedByStore = true;
    object->m_store = store;
    return object;
}

// Unlike clearMembers this leaves m_count as it is. Without a store nothing is released.
void ScriptPlainObject::releaseMembers() {
    if (!m_store)
        return;
    for (uint32_t i = 0; i < m_count; ++i)
        m_store->release(m_members[i].value);
}

void ScriptPlainObject::clearMembers() {
    // Emptied before the releases: a release may reach this object again.
    // The names stay in the entries, out of sight, so that the next object
    // this one serves as, with the same names, need not copy them again.
    const uint32_t count = m_count;
    m_count = 0;
    for (uint32_t i = 0; i < count; ++i) {
        Member& member = m_members[i];
        if (m_store)
            m_store->release(member.value);
        member.value = ScriptValue();
    }
}

int32_t ScriptPlainObject::kind() {
    return kScriptKindPlain;
}

// Capacities run 4, 8, 16, 32 for a growth of 8, and 4, 16, 32 for a growth of 16. The doubling is
// done in 64 bits so that it cannot wrap before the limit is checked. On failure the old array and
// its members stand as they were.
bool ScriptPlainObject::grow() {
    const uint64_t capacity =
        m_capacity < m_growth ? m_growth : static_cast<uint64_t>(m_capacity) * 2;
    if (capacity > 0x10000000u)
        return false;
    auto* members = new (std::nothrow) Member[capacity];
    if (!members)
        return false;
    // Each value moves as a plain word with no copy or release through the store: the new entry
    // takes over what the old one held.
    for (uint32_t i = 0; i < m_count; ++i) {
        members[i].name = std::move(m_members[i].name);
        members[i].hash = m_members[i].hash;
        members[i].value = m_members[i].value;
    }
    // Once the members are on the heap the inline entries are not used again, so they let go of
    // any text left in them.
    if (m_members != m_inline)
        delete[] m_members;
    else
        for (Member& member : m_inline)
            member.name.clear();
    m_members = members;
    m_capacity = static_cast<uint32_t>(capacity);
    return true;
}

bool ScriptPlainObject::sharesName(Member& member, const WideString& name) {
    if (member.name.compare(name) != 0)
        return false;
    member.name = name;
    return true;
}

// Does not look for the name first: callers search beforehand, and a redeclaration relies on being
// able to append a second entry of the same name. Growing comes first, so a failure leaves the
// count unchanged.
bool ScriptPlainObject::appendMember(const WideString& name, uint32_t hash) {
    if (m_count == m_capacity && !grow())
        return false;
    Member& member = m_members[m_count];
    // An entry may still hold the name from before its object was cleared.
    if (member.name.data() != name.data() || member.name.length() != name.length())
        member.name = name;
    member.hash = hash;
    // Undefined is a value that can be read, whereas an empty one makes getValue fail. findMember
    // swaps in the empty one for members it creates.
    member.value = ScriptValue::undefined();
    ++m_count;
    return true;
}

bool ScriptPlainObject::declareMember(const WideString& name, bool redeclare) {
    if (name.isEmpty())
        return false;
    // Kept as a position and not a pointer, because appendMember may move the array.
    const int32_t found = findMemberName(name);
    if (found >= 0 && !redeclare)
        return true;
    if (!appendMember(name))
        return false;
    // The old entry loses its name only after the append has succeeded. The search returns the
    // first match, so it would otherwise keep finding the old entry. The entry itself stays, since
    // removing it would shift the positions that references hold: redeclaring the first of two
    // members leaves a nameless entry 0 and puts the new one at 2.
    if (found >= 0) {
        m_members[found].name = WideString();
        m_members[found].hash = 0;
    }
    return true;
}

void ScriptPlainObject::findMember(ScriptStatus& status, const ScriptMemberName& name,
                                   ScriptMemberRef& reference, bool create) {
    // The reference must be fresh, with index -1 and identifier 0; one that already names a member
    // is refused.
    if (reference.memberIndex != -1 || reference.memberIdentifier != 0) {
        status = kScriptMemberUnknown;
        return;
    }
    // The constructor answers one name, matched by number and not by text. The index stays -1,
    // which callMember checks for.
    if (m_isObjectConstructor) {
        if (name.number != kIdentifierCallMember) {
            status = kScriptMemberUnknown;
            return;
        }
        reference.object = this;
        reference.memberIdentifier = kIdentifierCallMember;
        status = kScriptOk;
        return;
    }
    const uint32_t hash = scriptNameHash(name);
    int32_t position = findMemberName(name.text, hash);
    if (position < 0) {
        // An empty name is not created, since no later search could find it.
        if (!create || name.text.isEmpty()) {
            status = kScriptMemberUnknown;
            return;
        }
        if (!appendMember(name.text, hash)) {
            status = kScriptNoMemory;
            return;
        }
        position = static_cast<int32_t>(m_count - 1);
        // A member made by lookup has no value until it is assigned.
        if (!m_keepsUndefined)
            m_members[position].value = ScriptValue();
    }
    reference.object = this;
    reference.memberIndex = position;
    reference.memberIdentifier = 0;
    reference.memberFlag = 1;
    status = kScriptOk;
}

void ScriptPlainObject::findIndexedMember(ScriptStatus& status, uint32_t position,
                                          ScriptMemberRef& reference, ScriptMemberName& name) {
    // Positions follow the order of appending, so a caller can count up until this status comes.
    // An entry that was redeclared away still takes its turn, with an empty name.
    if (position >= m_count) {
        status = kScriptMemberUnknown;
        return;
    }
    name = makeMemberName(m_members[position].name);
    reference.object = this;
    reference.memberIndex = static_cast<int32_t>(position);
    reference.memberIdentifier = 0;
    reference.memberFlag = 1;
    status = kScriptOk;
}

void ScriptPlainObject::getValue(ScriptStatus& status, const ScriptMemberRef& reference,
                                 ScriptValueStore& store, ScriptValue& result, uint32_t) {
    // An index of -1 becomes 4294967295 here and fails the range check with the other bad
    // positions.
    const auto position = static_cast<uint32_t>(reference.memberIndex);
    if (reference.memberIdentifier != 0 || position >= m_count) {
        status = kScriptBadMemberCode;
        return;
    }
    const ScriptValue& value = m_members[position].value;
    // A member created by lookup and not yet assigned ends here. The result is released only
    // further down, so a failed read leaves it as it was.
    if (value.isEmpty()) {
        status = kScriptCannotGet;
        return;
    }
    store.release(result);
    store.copyValue(result, value);
    status = kScriptOk;
}

void ScriptPlainObject::setValue(ScriptStatus& status, const ScriptMemberRef& reference,
                                 ScriptValueStore& store, const ScriptValue& value) {
    const auto position = static_cast<uint32_t>(reference.memberIndex);
    if (reference.memberIdentifier != 0 || position >= m_count) {
        status = kScriptBadMemberCode;
        return;
    }
    // An object without a store adopts this one in writeMember, so that it can release the value
    // later.
    writeMember(position, store, value);
    status = kScriptOk;
}

void ScriptPlainObject::callMember(ScriptStatus& status, const ScriptMemberRef& reference,
                                   uint32_t count, ScriptValueStack& stack, ScriptValue& result) {
    if (!m_isObjectConstructor || reference.memberIndex != -1 ||
        (reference.memberIdentifier != 0 && reference.memberIdentifier != kIdentifierCallMember)) {
        status = kScriptInvalidType;
        return;
    }
    if (count > 1) {
        status = kScriptBadParameterCount;
        return;
    }
    // The stack's store goes first; the object's own serves a stack that has none.
    ScriptValueStore* store = stack.store() ? stack.store() : m_store;
    if (!store) {
        status = kScriptUnreachableState;
        return;
    }
    ScriptValue argument;
    if (count == 1) {
        if (stack.valueCount() < 1) {
            status = kScriptStackUnderflow;
            return;
        }
        // Works on a copy: the argument stays on the stack for the caller to drop, and reading a
        // member reference replaces only the copy.
        store->copyValue(argument, stack.valueFromTop(0));
        status = readMemberReference(argument, *store);
        if (status != kScriptOk) {
            store->release(argument);
            return;
        }
    }
    ScriptValue made;
    status = kScriptOk;
    // A call without an argument is treated as one with an empty value and falls to the default,
    // which makes a new plain object.
    switch (count == 1 ? argument.kind() : static_cast<uint32_t>(ScriptValue::Empty)) {
    case ScriptValue::Boolean:
    case ScriptValue::Number:
    case ScriptValue::Integer:
        status = kScriptNotImplemented;
        break;
    case ScriptValue::String:
        store->copyValue(made, argument);
        status = store->toObject(made);
        break;
    case ScriptValue::Reference:
        store->copyValue(made, argument); // an object value, null included, is the result
        break;
    default:
        status = store->newPlainObject(made);
        break;
    }
    // The result is touched only on success. On failure whatever was put in made is released, so
    // that nothing is left held.
    if (status == kScriptOk)
        store->moveValue(result, made);
    else
        store->release(made);
    store->release(argument);
}

// The deletion must stay the last act, as no field may be used after it. An object not owned by
// its store ignores the release event and is left to its owner.
void ScriptPlainObject::onStoreEvent(int32_t event, ScriptValueStore* store) {
    if (event == kStoreEventStored) {
        m_store = store;
    } else if (event == kStoreEventReleased && m_ownedByStore) {
        delete this;
    }
}
