#pragma once
// Script texts compiled and run on a context with the built-ins, a bound
// global object and a test host.

#include "bookengine/base/RefPtr.h"
#include "bookengine/script/ScriptCode.h"
#include "bookengine/script/ScriptCompiler.h"
#include "bookengine/script/ScriptContext.h"
#include "bookengine/script/ScriptGlobal.h"
#include "bookengine/script/ScriptInterpreter.h"
#include "tests/bookengine/script/ScriptTestSupport.h"

#include <string>

namespace scripttest {

struct NoTimers : ScriptTimerTable {
    void unregisterTimer(int32_t) override {}
};

// Scripts compiled and run on a context with the built-ins and a bound
// global object; the result register's text, "<status N>" for a failed
// run, "<compile N>" for a text that does not compile.
struct Scripts {
    ScriptValueStore store;
    ScriptContext context{&store};
    NoTimers timers;
    ScriptValue scope;
    scripttest::TestHost host; // answers parseInt, isNaN and the like

    Scripts() {
        context.global().bind(&timers, nullptr);
        ScriptGlobal::installBuiltins(context, store, scope);
        ScriptValue global;
        store.newObjectValue(global, &context.global());
        context.scopeOwner().append(global);
        store.release(global);
        context.scopeOwner().append(scope);
        host.setStore(&store);
        ScriptValue hostValue;
        store.newObjectValue(hostValue, &host);
        context.scopeOwner().append(hostValue);
        store.release(hostValue);
    }
    ~Scripts() {
        context.scopeOwner().clear();
        store.release(scope);
    }

    std::string run(const char* text) {
        RefPtr<ScriptCode> unit(new ScriptCode());
        ScriptCompileResult compiled;
        if (!compileScriptText(wide(text), *unit, compiled))
            return "<compile " + std::to_string(compiled.status) + ">";
        return runUnit(unit.get());
    }
    std::string runUnit(ScriptCode* unit) {
        ScriptValue result;
        const ScriptStatus status =
            runScript(context, unit, context.scopeOwner(), context.thisValue(), nullptr, &result);
        std::string out = status != kScriptOk ? "<status " + std::to_string(status) + ">"
                          : result.isEmpty()  ? "<none>"
                                              : textOf(store, result);
        store.release(result);
        return out;
    }
};

} // namespace scripttest
