// Runs a compiled or loaded unit with a budget of 100,000 instructions on a
// context with the built-ins, as the script fuzz targets do.
#pragma once

#include "bookengine/script/ScriptCode.h"
#include "bookengine/script/ScriptContext.h"
#include "bookengine/script/ScriptGlobal.h"
#include "bookengine/script/ScriptInterpreter.h"

namespace fuzzsupport {

inline void runWithBudget(ScriptCode* unit) {
    ScriptValueStore store;
    ScriptContext context(&store);
    context.setInstructionBudget(100000);
    ScriptValue scope;
    if (ScriptGlobal::installBuiltins(context, store, scope) == kScriptOk) {
        context.scopeOwner().append(scope);
        ScriptValue result;
        runScript(context, unit, context.scopeOwner(), context.thisValue(), nullptr, &result);
        store.release(result);
    }
    store.release(scope);
}

} // namespace fuzzsupport
