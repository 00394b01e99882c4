// A stored unit read by the loader from arbitrary bytes and, when the
// loader and its verifier take it, run with a budget of 100,000
// instructions on a context with the built-ins.
#include "bookengine/base/RefPtr.h"
#include "bookengine/script/ScriptCode.h"
#include "tests/fuzz/support/ScriptRunFuzz.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RefPtr<ScriptCode> unit(new ScriptCode());
    ScriptCodeLoader loader;
    if (loader.feed(*unit, data, static_cast<uint32_t>(size), 65002, static_cast<int64_t>(size)) !=
            kScriptOk ||
        !loader.isComplete())
        return 0;
    fuzzsupport::runWithBudget(unit.get());
    return 0;
}
