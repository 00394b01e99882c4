// Runs a compiled or loaded unit with a budget of 100,000 instructions on a
// context with the built-ins, as the script fuzz targets do, and with the
// named objects given as globals.
#pragma once

#include "bookengine/script/ScriptCode.h"
#include "bookengine/script/ScriptContext.h"
#include "bookengine/script/ScriptGlobal.h"
#include "bookengine/script/ScriptInterpreter.h"

#include <initializer_list>
#include <utility>

namespace fuzzsupport {

// Each global object's value holds a reference to it while the run lasts.
using ScriptGlobals = std::initializer_list<std::pair<const char16_t*, ScriptObject*>>;

inline void runWithBudget(ScriptCode* unit, ScriptGlobals globals = {}) {
    ScriptValueStore store;
    ScriptContext context(&store);
    context.setInstructionBudget(100000);
    ScriptValue scope;
    if (ScriptGlobal::installBuiltins(context, store, scope) == kScriptOk) {
        ScriptObject* scopeObject = store.objectOf(scope);
        for (const auto& global : globals) {
            ScriptValue value;
            if (scopeObject && store.newObjectValue(value, global.second) == kScriptOk)
                setScriptMember(*scopeObject, WideString(global.first), store, value);
            store.release(value);
        }
        context.scopeOwner().append(scope);
        ScriptValue result;
        runScript(context, unit, context.scopeOwner(), context.thisValue(), nullptr, &result);
        store.release(result);
    }
    store.release(scope);
}

} // namespace fuzzsupport
