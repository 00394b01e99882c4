#pragma once
// A host object whose life is tied to the value store's slots: the first
// time a slot of a store takes it, the object is told to keep itself
// (storeTook), and when no slot refers to it any more it is told to let go
// (storeLetGo). A counted object adds and drops one reference there; an
// object the store owns deletes itself.

#include "bookengine/script/ScriptObject.h"

class StoreHeldObject : public ScriptObject {
public:
    void onStoreEvent(int32_t event, ScriptValueStore* store) final;
    bool heldByStore() const { return m_heldByStore; }

protected:
    virtual void storeTook() = 0;
    // The object may be gone when this returns.
    virtual void storeLetGo() = 0;

private:
    bool m_heldByStore = false;
};

// The opening of a host object's callMember: the stack's store, with the
// previous result released and set to undefined and status 0; null, with
// the status for an unreachable state, when the stack has no store.
ScriptValueStore* beginMemberCall(ScriptStatus& status, ScriptValueStack& stack,
                                  ScriptValue& result);
