/*
 * Supplies the answers an object gives for operations its class does not override: member
 * operations refuse with a status, and the others report a plain object, no interface and no
 * reaction to store events. A refusal writes only the status.
 */
#include "bookengine/script/ScriptObject.h"

int32_t ScriptObject::kind() {
    return kScriptKindObject;
}

void ScriptObject::findMember(ScriptStatus& status, const ScriptMemberName&, ScriptMemberRef&,
                              bool) {
    status = kScriptMemberUnknown;
}

void ScriptObject::findIndexedMember(ScriptStatus& status, uint32_t, ScriptMemberRef&,
                                     ScriptMemberName&) {
    status = kScriptMemberUnknown;
}

void ScriptObject::callMember(ScriptStatus& status, const ScriptMemberRef&, uint32_t,
                              ScriptValueStack&, ScriptValue&) {
    status = kScriptInvalidType;
}

// ScriptMath keeps this default, so assigning to one of its constants is refused.
void ScriptObject::setValue(ScriptStatus& status, const ScriptMemberRef&, ScriptValueStore&,
                            const ScriptValue&) {
    status = kScriptCannotSet;
}

void ScriptObject::getValue(ScriptStatus& status, const ScriptMemberRef&, ScriptValueStore&,
                            ScriptValue&, uint32_t) {
    status = kScriptCannotGet;
}

bool ScriptObject::isKindOf(int32_t) {
    return false;
}

void ScriptObject::onStoreEvent(int32_t, ScriptValueStore*) {}
