#include "bookengine/script/ScriptValue.h"

#include <cstddef>
#include <new>

namespace {

constexpr uint32_t kMaxSlotIndex = (1u << 28) - 1;

} // namespace

ScriptValueStore::~ScriptValueStore() {
    // Each object is told once, after every slot that refers to it is
    // cleared, so it cannot be told twice by a later slot.
    for (std::size_t i = 0; i < m_references.size(); ++i) {
        ScriptObject* object = m_references[i].ref.object;
        if (!object)
            continue;
        for (ReferenceSlot& slot : m_references)
            if (slot.ref.object == object)
                slot.ref.object = nullptr;
        object->onStoreEvent(kStoreEventReleased, this);
    }
}

int32_t ScriptValueStore::newObjectValue(ScriptValue& value, ScriptObject* object) {
    value.word = ScriptValue::kEmptyWord;
    uint32_t index = 0;
    if (m_freeHead[ScriptValue::Reference] >= 0) {
        index = static_cast<uint32_t>(m_freeHead[ScriptValue::Reference]);
        m_freeHead[ScriptValue::Reference] = m_references[index].countOrNext;
    } else {
        const std::size_t count = m_references.size();
        if (count > kMaxSlotIndex || (m_referenceLimit && count >= m_referenceLimit))
            return kScriptNoMemory;
        try {
            m_references.emplace_back();
        } catch (const std::bad_alloc&) {
            return kScriptNoMemory;
        }
        index = static_cast<uint32_t>(count);
    }
    ReferenceSlot& slot = m_references[index];
    slot.countOrNext = 1;
    slot.ref = ScriptMemberRef{};
    slot.ref.object = object;
    value.word = (index << 4) | ScriptValue::Reference;
    ++m_liveRefs[ScriptValue::Reference];
    if (object)
        object->onStoreEvent(kStoreEventStored, this);
    return kScriptOk;
}

void ScriptValueStore::copyValue(ScriptValue& destination, const ScriptValue& source) {
    destination = source;
    if (source.tag() == ScriptValue::Reference && source.index() < m_references.size()) {
        ++m_references[source.index()].countOrNext;
        ++m_liveRefs[ScriptValue::Reference];
    }
}

void ScriptValueStore::release(ScriptValue& value) {
    if (value.tag() == ScriptValue::Reference && !value.isEmpty() &&
        value.index() < m_references.size()) {
        const uint32_t index = value.index();
        value.word = ScriptValue::kEmptyWord;
        --m_liveRefs[ScriptValue::Reference];
        if (--m_references[index].countOrNext == 0)
            releaseReferenceSlot(index);
        return;
    }
    value.word = ScriptValue::kEmptyWord;
}

void ScriptValueStore::moveValue(ScriptValue& destination, ScriptValue& source) {
    if (&destination == &source)
        return;
    release(destination);
    destination = source;
    source.word = ScriptValue::kEmptyWord;
}

bool ScriptValueStore::objectStillReferred(const ScriptObject* object) const {
    for (const ReferenceSlot& slot : m_references)
        if (slot.countOrNext > 0 && slot.ref.object == object)
            return true;
    return false;
}

void ScriptValueStore::releaseReferenceSlot(uint32_t index) {
    ScriptObject* object = m_references[index].ref.object;
    m_references[index].ref.object = nullptr;
    if (m_liveRefs[ScriptValue::Reference] == 0) {
        m_references.clear();
        m_freeHead[ScriptValue::Reference] = -1;
    } else {
        m_references[index].countOrNext = m_freeHead[ScriptValue::Reference];
        m_freeHead[ScriptValue::Reference] = static_cast<int32_t>(index);
    }
    // Told last: the object may delete itself, or drop values of its own.
    if (object && !objectStillReferred(object))
        object->onStoreEvent(kStoreEventReleased, this);
}

void ScriptValueStore::replaceObject(ScriptObject* newObject, ScriptObject* oldObject) {
    bool changed = false;
    for (ReferenceSlot& slot : m_references) {
        if (slot.countOrNext > 0 && slot.ref.object == oldObject) {
            slot.ref.object = newObject;
            changed = true;
        }
    }
    if (changed && newObject)
        newObject->onStoreEvent(kStoreEventStored, this);
}

const ScriptMemberRef* ScriptValueStore::referenceOf(const ScriptValue& value) const {
    if (value.isEmpty() || value.tag() != ScriptValue::Reference ||
        value.index() >= m_references.size() || m_references[value.index()].countOrNext <= 0)
        return nullptr;
    return &m_references[value.index()].ref;
}

ScriptObject* ScriptValueStore::objectOf(const ScriptValue& value) const {
    const ScriptMemberRef* ref = referenceOf(value);
    return ref ? ref->object : nullptr;
}
