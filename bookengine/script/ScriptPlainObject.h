#pragma once
// The plain object: named members kept in two parallel lists (names and
// values), found by a linear search of the names. It is also the Object
// constructor of a script context, which answers only construction.

#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"
#include "bookengine/script/ScriptValue.h"

#include <cstdint>

class ScriptPlainObject : public ScriptObject {
public:
    // Empty lists (8 per block), no store, not owned, not the Object
    // constructor.
    ScriptPlainObject();
    // Releases every member value through the object's store.
    ~ScriptPlainObject() override;
    ScriptPlainObject(const ScriptPlainObject&) = delete;
    ScriptPlainObject& operator=(const ScriptPlainObject&) = delete;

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

    uint32_t memberCount() const { return m_memberNames.count(); }
    const WideString& memberName(uint32_t i) const { return m_memberNames.at(i); }
    const ScriptValue& memberValue(uint32_t i) const { return m_memberValues.at(i); }
    // The position of a member name, -1 when absent.
    int32_t findMemberName(const WideString& name) const;

    ScriptValueStore* store() const { return m_store; }
    void setStore(ScriptValueStore* store) { m_store = store; }
    bool ownedByStore() const { return m_ownedByStore; }
    void setOwnedByStore(bool owned) { m_ownedByStore = owned; }
    bool keepsUndefined() const { return m_keepsUndefined; }
    // Members made by lookup hold undefined rather than no value.
    void setKeepsUndefined(bool keep) { m_keepsUndefined = keep; }
    bool isObjectConstructor() const { return m_isObjectConstructor; }

protected:
    explicit ScriptPlainObject(int blockShift);
    // Every member value released and set to -1.
    void releaseMembers();
    // Appends a name with an undefined value; false (nothing appended) when
    // a list cannot grow.
    bool appendMember(const WideString& name);

private:
    TypedSegmentedArray<WideString> m_memberNames;
    TypedSegmentedArray<ScriptValue> m_memberValues;
    bool m_keepsUndefined = false;
    bool m_isObjectConstructor = false;
    ScriptValueStore* m_store = nullptr;
    bool m_ownedByStore = false;
};
