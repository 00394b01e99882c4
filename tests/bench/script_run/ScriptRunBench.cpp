// The script interpreter against two embeddable JavaScript interpreters on
// the same small scripts (each compiled once, then run per iteration):
// - a loop summing 0 to 999,999, recursive fib(22), 100,000 rounds of
//   Math.max and Math.round, and eval("1+2") in a loop: figure time ratio,
//   engine over peer, the median of pairs run in turn (goals: loop, fib and
//   Math at most 0.8 of MuJS's time and at most duktape's; eval at most
//   MuJS's, stretch duktape's);
// - 20,000 appends of "x" and the length, reported apart (the engine copies
//   the text on every join);
// - a page script writing 100 KB in 1,000 pieces, read through the chunk
//   source that pulls the page host;
// - nanoseconds per instruction of the loop, each instruction counted
//   against the run's budget;
// - three whole pages (additions, string building, function calls) run as
//   a book's page runs, against the same scripts in MuJS and duktape: time
//   ratio, engine over peer (goals: at most 0.8 of MuJS's time, at most
//   duktape's).
#include "bookengine/base/RefPtr.h"
#include "bookengine/markup/ChunkBookSource.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptCompiler.h"
#include "bookengine/script/ScriptContext.h"
#include "bookengine/script/ScriptGlobal.h"
#include "bookengine/script/ScriptHostObject.h"
#include "bookengine/script/ScriptInterpreter.h"
#include "tests/bench/support/BenchRatio.h"

#include <benchmark/benchmark.h>
#ifdef PWG_HAVE_MUJS
#include <mujs.h>
#endif
#ifdef PWG_HAVE_DUKTAPE
#include <duktape.h>
#endif

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// The scripts, in the engine's language (a subset the peers read alike);
// each leaves its result in the global r and as its last expression.
const char* const kScripts[] = {
    "s = 0; i = 0; while (i < 1000000) { s = s + i; i++; } r = s; r",
    "function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); } r = fib(22); r",
    "t = \"\"; i = 0; while (i < 20000) { t = t + \"x\"; i++; } r = t.length; r",
    "a = 1.5; b = 2; s = 0; i = 0; while (i < 100000) { s = s + Math.max(a, b) + "
    "Math.round(a); i++; } r = s; r",
    "s = 0; i = 0; while (i < 10000) { s = s + eval(\"1+2\"); i++; } r = s; r",
};
const char* const kNames[] = {"loop", "fib", "append", "math", "eval"};
const double kResults[] = {499999500000.0, 17711, 20000, 400000, 30000};

// A context with the built-ins, as the reader's embedders set it up.
struct Engine {
    ScriptValueStore store;
    ScriptContext context{&store};
    ScriptValue scope;

    Engine() {
        context.setInstructionBudget(uint64_t(1) << 40);
        context.setTimeBudgetMs(600000);
        ScriptGlobal::installBuiltins(context, store, scope);
        context.scopeOwner().setStore(&store);
        ScriptValue global;
        store.newObjectValue(global, &context.global());
        context.scopeOwner().append(global);
        store.release(global);
        context.scopeOwner().append(scope);
    }
    ~Engine() {
        context.scopeOwner().clear();
        store.release(scope);
    }
    // The run's result as a number; NaN when it failed.
    double run(ScriptCode* code) {
        ScriptValue result;
        const ScriptStatus status =
            runScript(context, code, context.scopeOwner(), context.thisValue(), nullptr, &result);
        double x = std::numeric_limits<double>::quiet_NaN();
        if (status == kScriptOk && !result.isEmpty())
            store.toNumber(result, x);
        store.release(result);
        return x;
    }
};

RefPtr<ScriptCode> compiled(const char* text) {
    RefPtr<ScriptCode> code(new ScriptCode());
    WideString wide;
    wide.fromUtf8(text);
    ScriptCompileResult result;
    if (!compileScriptText(wide, *code, result))
        return RefPtr<ScriptCode>();
    return code;
}

void engineScript(benchmark::State& state) {
    const auto which = static_cast<size_t>(state.range(0));
    Engine engine;
    RefPtr<ScriptCode> code = compiled(kScripts[which]);
    if (!code) {
        state.SkipWithError("the script does not compile");
        return;
    }
    for (auto _ : state) {
        if (engine.run(code.get()) != kResults[which]) {
            state.SkipWithError("wrong result");
            break;
        }
    }
    state.SetLabel(kNames[which]);
}
BENCHMARK(engineScript)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

#ifdef PWG_HAVE_MUJS
// Runs a script compiled once by MuJS for every iteration, checking the
// number it leaves in the global r; `what` names it in the errors.
void runInMujs(benchmark::State& state, const char* what, const char* text, double result,
               const char* label) {
    js_State* J = js_newstate(nullptr, nullptr, 0);
    if (!J || js_ploadstring(J, "[bench]", text) != 0) {
        state.SkipWithError((std::string("MuJS refused the ") + what).c_str());
        if (J)
            js_freestate(J);
        return;
    }
    for (auto _ : state) {
        js_copy(J, -1);
        js_pushundefined(J);
        if (js_pcall(J, 0) != 0) {
            state.SkipWithError((std::string("MuJS failed the ") + what).c_str());
            break;
        }
        js_pop(J, 1);
        js_getglobal(J, "r");
        const double r = js_tonumber(J, -1);
        js_pop(J, 1);
        if (r != result) {
            state.SkipWithError("wrong result");
            break;
        }
    }
    js_freestate(J);
    state.SetLabel(label);
}

void mujsScript(benchmark::State& state) {
    const auto which = static_cast<size_t>(state.range(0));
    runInMujs(state, "script", kScripts[which], kResults[which], kNames[which]);
}
BENCHMARK(mujsScript)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
#endif

#ifdef PWG_HAVE_DUKTAPE
// The same for duktape.
void runInDuktape(benchmark::State& state, const char* what, const char* text, double result,
                  const char* label) {
    duk_context* context = duk_create_heap_default();
    if (!context || duk_pcompile_string(context, 0, text) != 0) {
        state.SkipWithError((std::string("duktape refused the ") + what).c_str());
        if (context)
            duk_destroy_heap(context);
        return;
    }
    for (auto _ : state) {
        duk_dup(context, -1);
        if (duk_pcall(context, 0) != 0) {
            state.SkipWithError((std::string("duktape failed the ") + what).c_str());
            break;
        }
        duk_pop(context);
        duk_get_global_string(context, "r");
        const double r = duk_to_number(context, -1);
        duk_pop(context);
        if (r != result) {
            state.SkipWithError("wrong result");
            break;
        }
    }
    duk_destroy_heap(context);
    state.SetLabel(label);
}

void duktapeScript(benchmark::State& state) {
    const auto which = static_cast<size_t>(state.range(0));
    runInDuktape(state, "script", kScripts[which], kResults[which], kNames[which]);
}
BENCHMARK(duktapeScript)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
#endif

// A page script that writes 100 KB in 1,000 pieces of 100 units, read to
// its end through the chunk source that pulls the page host.
void pageOutput(benchmark::State& state) {
    const std::string piece = "Response.Write(\"" + std::string(100, 'w') + "\");";
    const std::string text =
        piece + " Response.Flush(); i = 1; while (i < 1000) { " + piece + " i++; }";
    RefPtr<ScriptCode> code = compiled(text.c_str());
    if (!code) {
        state.SkipWithError("the page does not compile");
        return;
    }
    ScriptValueStore store;
    GenericPlatform platform;
    int64_t units = 0;
    for (auto _ : state) {
        ScriptValue session;
        store.newPlainObject(session);
        auto* host = new ScriptHostObject(&store, &platform);
        host->bindPage(session, WideString(u"oeb:page"), nullptr);
        store.release(session);
        host->setScriptCode(code.get());
        host->startRun();
        ChunkBookSource output;
        output.setUp(host, nullptr, false);
        int32_t position = 0;
        TextChunk chunk;
        while (output.textChunkAt(position, &chunk, 0, 0)) {
            position = chunk.start + static_cast<int32_t>(chunk.textUnits);
            output.releaseTextChunk(chunk.number);
        }
        units = position;
    }
    if (units != 100000)
        state.SkipWithError("the page's text is not all there");
}
BENCHMARK(pageOutput)->Unit(benchmark::kMillisecond);

// Whole pages: each body leaves its figure in r. The engine runs the body
// and a line that writes r as a page, read to its end through the chunk
// source; MuJS runs the body as a plain script and r is read back.
struct PageWork {
    const char* name;
    const char* body;
    double result;
};
const PageWork kPageWork[] = {
    {"additions", "s = 0; i = 0; while (i < 2000000) { s = s + i; i++; } r = s;", 1999999000000.0},
    {"string building",
     "n = 0; i = 0; while (i < 300000) { t = \"item \" + i + \": \" + (i * 2); "
     "n = n + t.length; i++; } r = n;",
     5533335},
    {"function calls",
     "function add(a, b) { return a + b; } s = 0; i = 0; "
     "while (i < 1000000) { s = add(s, i); i++; } r = s;",
     499999500000.0},
};

// The page's output: the text it wrote, empty when the run failed.
std::u16string runPage(ScriptValueStore& store, GenericPlatform& platform, ScriptCode* code) {
    ScriptValue session;
    store.newPlainObject(session);
    auto* host = new ScriptHostObject(&store, &platform);
    host->bindPage(session, WideString(u"oeb:page"), nullptr);
    store.release(session);
    host->setScriptCode(code);
    std::u16string text;
    if (host->startRun() != kScriptOk)
        return text;
    ChunkBookSource output;
    output.setUp(host, nullptr, false);
    int32_t position = 0;
    TextChunk chunk;
    while (output.textChunkAt(position, &chunk, 0, 0)) {
        text.append(chunk.text + chunk.offset, chunk.textUnits);
        position = chunk.start + static_cast<int32_t>(chunk.textUnits);
        output.releaseTextChunk(chunk.number);
    }
    return text;
}

void enginePage(benchmark::State& state) {
    const PageWork& work = kPageWork[state.range(0)];
    const std::string text = std::string(work.body) + " Response.Write(r);";
    RefPtr<ScriptCode> code = compiled(text.c_str());
    if (!code) {
        state.SkipWithError("the page does not compile");
        return;
    }
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.0f", work.result);
    const std::u16string want(expected, expected + std::strlen(expected));
    ScriptValueStore store;
    GenericPlatform platform;
    for (auto _ : state) {
        if (runPage(store, platform, code.get()) != want) {
            state.SkipWithError("the page's text is not its figure");
            break;
        }
    }
    state.SetLabel(work.name);
}
BENCHMARK(enginePage)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);

#ifdef PWG_HAVE_MUJS
void mujsPage(benchmark::State& state) {
    const PageWork& work = kPageWork[state.range(0)];
    runInMujs(state, "page", work.body, work.result, work.name);
}
BENCHMARK(mujsPage)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif

#ifdef PWG_HAVE_DUKTAPE
void duktapePage(benchmark::State& state) {
    const PageWork& work = kPageWork[state.range(0)];
    runInDuktape(state, "page", work.body, work.result, work.name);
}
BENCHMARK(duktapePage)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif

// The instructions the loop runs: the smallest budget it finishes within.
uint64_t loopInstructions() {
    static const uint64_t count = [] {
        Engine engine;
        RefPtr<ScriptCode> code = compiled(kScripts[0]);
        uint64_t low = 1;
        uint64_t high = uint64_t(1) << 30;
        while (low < high) {
            const uint64_t mid = low + (high - low) / 2;
            engine.context.setInstructionBudget(mid);
            if (engine.run(code.get()) == kResults[0])
                high = mid;
            else
                low = mid + 1;
        }
        return low;
    }();
    return count;
}

void instructionCost(benchmark::State& state) {
    const uint64_t instructions = loopInstructions();
    Engine engine;
    RefPtr<ScriptCode> code = compiled(kScripts[0]);
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.run(code.get()));
    state.counters["ns_per_instruction"] = benchmark::Counter(
        static_cast<double>(instructions) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["instructions"] = static_cast<double>(instructions);
}
BENCHMARK(instructionCost)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    using benchsupport::Comparison;
    using benchsupport::Goal;
    std::vector<Comparison> comparisons;
    auto compare = [&comparisons](const std::string& what, const std::string& engine,
                                  const std::string& peer, Goal goal) {
        comparisons.push_back({what, engine, peer, Comparison::kTime, std::move(goal)});
    };
    // The goals by script: loop, fib, append, math, eval.
    const Goal mujsGoals[] = {Goal::atMost(0.8), Goal::atMost(0.8), Goal::reported(),
                              Goal::atMost(0.8), Goal::atMost(1)};
    const Goal duktapeGoals[] = {Goal::atMost(1), Goal::atMost(1), Goal::reported(),
                                 Goal::atMost(1), Goal::atMost(1, "stretch")};
    for (int i = 0; i < 5; ++i) {
        const std::string which = "/" + std::to_string(i);
        compare(std::string(kNames[i]) + ", time engine / MuJS", "engineScript" + which,
                "mujsScript" + which, mujsGoals[i]);
        compare(std::string(kNames[i]) + ", time engine / duktape", "engineScript" + which,
                "duktapeScript" + which, duktapeGoals[i]);
    }
    for (int i = 0; i < 3; ++i) {
        const std::string which = "/" + std::to_string(i);
        const std::string page = std::string("page of ") + kPageWork[i].name;
        compare(page + ", time engine / MuJS", "enginePage" + which, "mujsPage" + which,
                Goal::atMost(0.8));
        compare(page + ", time engine / duktape", "enginePage" + which, "duktapePage" + which,
                Goal::atMost(1));
    }
    return benchsupport::runPairs(argc, argv, comparisons, [](const benchsupport::PairReporter& r) {
        const double page = r.medianTime("pageOutput");
        if (page >= 0)
            std::printf("page script, 100 KB in 1,000 pieces through the chunk source: %.2f ms\n",
                        page * 1000);
        const double perInstruction = r.medianCounter("instructionCost", "ns_per_instruction");
        if (perInstruction >= 0)
            std::printf("loop: %.2f ns per instruction, budget check included (%.0f "
                        "instructions)\n",
                        perInstruction * 1e9, r.medianCounter("instructionCost", "instructions"));
    });
}
