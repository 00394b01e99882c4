#include "bookengine/script/ScriptPlainObject.h"

#include "bookengine/script/ScriptRunSupport.h"

#include <new>

ScriptPlainObject::ScriptPlainObject() : ScriptPlainObject(3) {}

ScriptPlainObject::ScriptPlainObject(int blockShift)
    : m_memberNames(blockShift), m_memberValues(blockShift) {}

ScriptPlainObject::~ScriptPlainObject() {
    releaseMembers();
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

void ScriptPlainObject::releaseMembers() {
    if (!m_store)
        return;
    for (uint32_t i = 0; i < m_memberValues.count(); ++i)
        m_store->release(m_memberValues.at(i));
}

int32_t ScriptPlainObject::kind() {
    return kScriptKindPlain;
}

int32_t ScriptPlainObject::findMemberName(const WideString& name) const {
    if (name.isEmpty())
        return -1; // cleared names are unreachable
    for (uint32_t i = 0; i < m_memberNames.count(); ++i) {
        const WideString& candidate = m_memberNames.at(i);
        if (candidate.length() == name.length() && candidate.compare(name) == 0)
            return static_cast<int32_t>(i);
    }
    return -1;
}

bool ScriptPlainObject::appendMember(const WideString& name) {
    if (m_memberNames.append(name) < 0)
        return false;
    if (m_memberValues.append(ScriptValue::undefined()) < 0) {
        m_memberNames.removeRange(m_memberNames.count() - 1, 1);
        return false;
    }
    return true;
}

bool ScriptPlainObject::declareMember(const WideString& name, bool redeclare) {
    if (name.isEmpty())
        return false;
    const int32_t found = findMemberName(name);
    if (found >= 0 && !redeclare)
        return true;
    if (!appendMember(name))
        return false;
    if (found >= 0)
        m_memberNames.at(static_cast<uint32_t>(found)) = WideString();
    return true;
}

void ScriptPlainObject::findMember(ScriptStatus& status, const ScriptMemberName& name,
                                   ScriptMemberRef& reference, bool create) {
    if (reference.memberIndex != -1 || reference.memberIdentifier != 0) {
        status = kScriptMemberUnknown;
        return;
    }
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
    int32_t position = findMemberName(name.text);
    if (position < 0) {
        if (!create || name.text.isEmpty()) {
            status = kScriptMemberUnknown;
            return;
        }
        if (!appendMember(name.text)) {
            status = kScriptNoMemory;
            return;
        }
        position = static_cast<int32_t>(m_memberValues.count() - 1);
        // A member made by lookup has no value until it is assigned.
        if (!m_keepsUndefined)
            m_memberValues.at(static_cast<uint32_t>(position)) = ScriptValue();
    }
    reference.object = this;
    reference.memberIndex = position;
    reference.memberIdentifier = 0;
    reference.memberFlag = 1;
    status = kScriptOk;
}

void ScriptPlainObject::findIndexedMember(ScriptStatus& status, uint32_t position,
                                          ScriptMemberRef& reference, ScriptMemberName& name) {
    if (position >= m_memberNames.count()) {
        status = kScriptMemberUnknown;
        return;
    }
    name = makeMemberName(m_memberNames.at(position));
    reference.object = this;
    reference.memberIndex = static_cast<int32_t>(position);
    reference.memberIdentifier = 0;
    reference.memberFlag = 1;
    status = kScriptOk;
}

void ScriptPlainObject::getValue(ScriptStatus& status, const ScriptMemberRef& reference,
                                 ScriptValueStore& store, ScriptValue& result, uint32_t) {
    const auto position = static_cast<uint32_t>(reference.memberIndex);
    if (reference.memberIdentifier != 0 || position >= m_memberValues.count()) {
        status = kScriptBadMemberCode;
        return;
    }
    const ScriptValue& value = m_memberValues.at(position);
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
    if (reference.memberIdentifier != 0 || position >= m_memberValues.count()) {
        status = kScriptBadMemberCode;
        return;
    }
    if (!m_store)
        m_store = &store;
    ScriptValue& member = m_memberValues.at(position);
    const ScriptValue old = member;
    store.copyValue(member, value);
    ScriptValue released = old;
    store.release(released); // after the copy, which may be of the same value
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
        store->copyValue(argument, stack.valueFromTop(0));
        status = readMemberReference(argument, *store);
        if (status != kScriptOk) {
            store->release(argument);
            return;
        }
    }
    ScriptValue made;
    status = kScriptOk;
    switch (count == 1 ? argument.tag() : static_cast<uint32_t>(ScriptValue::Empty)) {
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
    if (status == kScriptOk)
        store->moveValue(result, made);
    else
        store->release(made);
    store->release(argument);
}

void ScriptPlainObject::onStoreEvent(int32_t event, ScriptValueStore* store) {
    if (event == kStoreEventStored) {
        m_store = store;
    } else if (event == kStoreEventReleased && m_ownedByStore) {
        delete this;
    }
}
