#pragma once
// The plain object: named members kept in two parallel lists (names and
// values), found by a linear search of the names. It is also the Object
// constructor of a script context, which answers only construction.

#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"
#include "bookengine/script/ScriptValue.h"

#include <cstddef>
#include <cstdint>
#include <new>

class ScriptPlainObject : public ScriptObject {
public:
    // Empty lists (8 per block), no store, not owned, not the Object
    // constructor.
    ScriptPlainObject();
    // Releases every member value through the object's store.
    ~ScriptPlainObject() override;
    ScriptPlainObject(const ScriptPlainObject&) = delete;
    ScriptPlainObject& operator=(const ScriptPlainObject&) = delete;

    // Plain objects come and go with every script call (the activation
    // object): the memory of the last few freed is handed out again.
    static void* operator new(size_t size);
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* memory, size_t size) noexcept;

    // The Object constructor of a script context: lists of 16 per block,
    // owned by its store.
    static ScriptPlainObject* newObjectConstructor(ScriptValueStore* store);

    int32_t kind() override;
    void findMember(ScriptStatus& status, const ScriptMemberName& name, ScriptMemberRef& reference,
                    bool create) override;
    void findIndexedMember(ScriptStatus& status, uint32_t position, ScriptMemberRef& reference,
                           ScriptMemberName& name) override;
    void callMember(ScriptStatus& status, const ScriptMemberRef& reference, uint32_t count,
                    ScriptValueStack& stack, ScriptValue& result) override;
    void setValue(ScriptStatus& status, const ScriptMemberRef& reference, ScriptValueStore& store,
                  const ScriptValue& value) override;
    void getValue(ScriptStatus& status, const ScriptMemberRef& reference, ScriptValueStore& store,
                  ScriptValue& result, uint32_t hint) override;
    // Event 0 keeps the store; event 1 deletes an object owned by its store.
    void onStoreEvent(int32_t event, ScriptValueStore* store) override;

    // A declaration: false for an empty name or when a list cannot grow; a
    // name already present gives true, unless redeclare: then a new member
    // of that name is appended (undefined) and the old one loses its name,
    // keeping its value. A new name is appended with the value undefined.
    bool declareMember(const WideString& name, bool redeclare);
    // The declaration without redeclare.
    bool addMemberName(const WideString& name) { return declareMember(name, false); }
    // Drops every member (values released), so that an object nothing else
    // refers to serves again as a new one.
    void clearMembers();

    uint32_t memberCount() const { return m_count; }
    const WideString& memberName(uint32_t i) const { return m_members[i].name; }
    const ScriptValue& memberValue(uint32_t i) const { return m_members[i].value; }
    // The position of a member name, -1 when absent (an empty name is never
    // found).
    int32_t findMemberName(const WideString& name) const {
        return findMemberName(name, scriptNameHash(name));
    }
    int32_t findMemberName(const WideString& name, uint32_t hash) const {
        if (name.isEmpty())
            return -1;
        for (uint32_t i = 0; i < m_count; ++i)
            if (m_members[i].hash == hash && m_members[i].name.length() == name.length() &&
                m_members[i].name.compare(name) == 0)
                return static_cast<int32_t>(i);
        return -1;
    }

    ScriptValueStore* store() const { return m_store; }
    void setStore(ScriptValueStore* store) { m_store = store; }
    bool ownedByStore() const { return m_ownedByStore; }
    void setOwnedByStore(bool owned) { m_ownedByStore = owned; }
    bool keepsUndefined() const { return m_keepsUndefined; }
    // Members made by lookup hold undefined rather than no value.
    void setKeepsUndefined(bool keep) { m_keepsUndefined = keep; }
    bool isObjectConstructor() const { return m_isObjectConstructor; }
    // Made by the store as a plain object: no class derived from this one
    // changes how its members are found and read, so that the interpreter
    // may read them directly.
    void setPlainMembers() { m_plainMemberBase = 0; }
    // Whether member i has the name (of that hash). A member whose name
    // matches by its units takes the asker's text (the same units), so that
    // the next lookup from the same place matches by the pointer.
    bool memberIs(uint32_t i, const WideString& name, uint32_t hash) const {
        Member& member = m_members[i];
        if (member.hash != hash || member.name.length() != name.length())
            return false;
        return member.name.sharesUnitsWith(name) || sharesName(member, name);
    }
    // The value of member i read as getValue reads it: false when the member
    // has no value yet.
    bool readMember(uint32_t i, ScriptValueStore& store, ScriptValue& out) const {
        const ScriptValue& value = m_members[i].value;
        if (value.isEmpty())
            return false;
        store.copyValue(out, value);
        return true;
    }

    // Appends a member of a name the object does not have (of that hash)
    // holding the value; false when the list cannot grow.
    bool appendValue(const WideString& name, uint32_t hash, ScriptValueStore& store,
                     const ScriptValue& value) {
        if (!appendMember(name, hash))
            return false;
        writeMember(m_count - 1, store, value);
        return true;
    }
    // Member i takes the value, as setValue stores it.
    void writeMember(uint32_t i, ScriptValueStore& store, const ScriptValue& value) {
        if (!m_store)
            m_store = &store;
        ScriptValue& member = m_members[i].value;
        ScriptValue old = member;
        store.copyValue(member, value);
        store.release(old); // after the copy, which may be of the same value
    }
    // The plain object whose member a reference names when the interpreter
    // may read and write it directly (a store's own plain object, or a host
    // keeping its variables that way), with the member's position; null
    // otherwise.
    static ScriptPlainObject* directMember(const ScriptMemberRef& reference, uint32_t& position) {
        ScriptObject* object = reference.object;
        const int32_t base = object ? object->plainMemberBase() : -1;
        if (base < 0 || reference.memberIdentifier != 0 || reference.memberIndex < base)
            return nullptr;
        auto* plain = static_cast<ScriptPlainObject*>(object);
        position = static_cast<uint32_t>(reference.memberIndex - base);
        return position < plain->m_count ? plain : nullptr;
    }

protected:
    explicit ScriptPlainObject(int blockShift);
    // Every member value released and set to -1.
    void releaseMembers();
    // Appends a name with an undefined value; false (nothing appended) when
    // a list cannot grow.
    bool appendMember(const WideString& name) { return appendMember(name, scriptNameHash(name)); }
    bool appendMember(const WideString& name, uint32_t hash);

private:
    // A member: its name (empty once redeclared away), the name's hash and
    // its value. The first few live in the object itself.
    struct Member {
        WideString name;
        uint32_t hash = 0;
        ScriptValue value;
    };
    static constexpr uint32_t kInlineMembers = 4;
    bool grow();
    // memberIs for a name of the member's length in another text: the
    // member takes that text when the units match.
    static bool sharesName(Member& member, const WideString& name);

    Member m_inline[kInlineMembers];
    Member* m_members = m_inline;
    uint32_t m_count = 0;
    uint32_t m_capacity = kInlineMembers;
    uint32_t m_growth; // the first capacity beyond the inline members
    bool m_keepsUndefined = false;
    bool m_isObjectConstructor = false;
    ScriptValueStore* m_store = nullptr;
    bool m_ownedByStore = false;
};
