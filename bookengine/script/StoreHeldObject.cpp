/*
 * Filters a store's slot events through one flag, so that repeated events of a kind have no
 * effect, and sets up the result and status for a member call.
 */
#include "bookengine/script/StoreHeldObject.h"

#include "bookengine/script/ScriptRunSupport.h"
#include "bookengine/script/ScriptValue.h"

void StoreHeldObject::onStoreEvent(int32_t event, ScriptValueStore*) {
    if (event == kStoreEventStored && !m_heldByStore) {
        m_heldByStore = true;
        storeTook();
    } else if (event == kStoreEventReleased && m_heldByStore) {
        // Cleared first, since the object may be gone after storeLetGo.
        m_heldByStore = false;
        storeLetGo();
    }
}

ScriptValueStore* beginMemberCall(ScriptStatus& status, ScriptValueStack& stack,
                                  ScriptValue& result) {
    ScriptValueStore* store = stack.store();
    if (!store) {
        status = kScriptUnreachableState;
        return nullptr;
    }
    store->release(result);
    result = ScriptValue::undefined();
    status = kScriptOk;
    return store;
}
