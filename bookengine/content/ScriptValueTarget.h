#pragma once
// The target that script callers hand an entry collection's slot 15: the
// value store and the value word that take the new record-set row.

#include "bookengine/base/EntryCollection.h"

class ScriptValueStore;
struct ScriptValue;

class ScriptValueTarget final : public RecordSetTarget {
public:
    ScriptValueTarget(ScriptValueStore& store, ScriptValue& value)
        : m_store(store), m_value(value) {}

    ScriptValueStore& store() const { return m_store; }
    ScriptValue& value() const { return m_value; }

    // The script target a collection was given; null for another kind.
    static const ScriptValueTarget* of(const RecordSetTarget& target) {
        return dynamic_cast<const ScriptValueTarget*>(&target);
    }

private:
    ScriptValueStore& m_store;
    ScriptValue& m_value;
};
