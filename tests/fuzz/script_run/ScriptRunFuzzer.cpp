// Arbitrary script text (the input as Latin-1) compiled and, when it
// compiles, run with a budget of 100,000 instructions on a context with the
// built-ins.
#include "bookengine/base/RefPtr.h"
#include "bookengine/script/ScriptCompiler.h"
#include "tests/fuzz/support/ScriptRunFuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WideString text;
    for (size_t i = 0; i < size; ++i) {
        const char16_t unit = data[i];
        text.append(&unit, 1);
    }
    RefPtr<ScriptCode> unit(new ScriptCode());
    ScriptCompileResult compiled;
    if (!compileScriptText(text, *unit, compiled))
        return 0;
    fuzzsupport::runWithBudget(unit.get());
    return 0;
}
