#pragma once
// The abstract script host the reader's hosts derive from (the page-script
// host, the window host and through it the reading session). Beside its own
// plain members (positions from 320) it answers the built-in names it
// implements by number: navigator and device with their members, NaN,
// Infinity, undefined, the URI functions and the global number functions.

#include "bookengine/script/ScriptPlainObject.h"

class GenericPlatform;
class ResourceRegistry;

// Member positions of a host's references.
constexpr int32_t kHostWindowIndex = 25;
constexpr int32_t kHostNavigatorIndex = 43;
constexpr int32_t kHostDeviceIndex = 44;
constexpr int32_t kHostPlainIndexBase = 320;

class ScriptHostBase : public ScriptPlainObject {
public:
    ScriptHostBase() = default;
    // Every value that still refers to the host becomes null, so scripts
    // that outlive it see null rather than a dangling object.
    ~ScriptHostBase() override;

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

    // The reader's platform object.
    virtual GenericPlatform* platform() = 0;
    // The content source whose page the host runs for (a ContentSource, seen
    // here through the registry interface it implements), or null.
    virtual ResourceRegistry* contentSource() = 0;

private:
    // A reference with its index moved from a host position to the plain
    // object's own.
    static ScriptMemberRef plainReference(const ScriptMemberRef& reference);
};
