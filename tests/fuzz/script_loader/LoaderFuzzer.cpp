// The stored-unit loader over arbitrary bytes cut into pieces: the first
// byte seeds the piece sizes. A complete unit has passed the verifier, so
// it is checked again; every status is one the loader may give.
#include "bookengine/base/CodePage.h"
#include "bookengine/script/ScriptCode.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    uint32_t seed = data[0] * 2654435761u + 1;
    const uint8_t* bytes = data + 1;
    const uint32_t count = static_cast<uint32_t>(size - 1);
    const bool knownLength = data[0] & 1;
    ScriptCode* unit = new ScriptCode;
    unit->addRef();
    ScriptCodeLoader loader;
    ScriptStatus status = kScriptOk;
    for (uint32_t at = 0; at < count && status == kScriptOk;) {
        seed = seed * 1103515245u + 12345u;
        uint32_t piece = 1 + (seed >> 16) % 64;
        if (piece > count - at)
            piece = count - at;
        status = loader.feed(*unit, bytes + at, piece, kCodePageUtf16,
                             knownLength ? static_cast<int64_t>(count) : -1);
        at += piece;
    }
    if (status != kScriptOk && status != kScriptNoMemory && status != kScriptFormatTooNew &&
        status != kScriptCorrupted)
        __builtin_trap();
    if (status == kScriptOk && loader.isComplete() && verifyScriptCode(*unit) != kScriptOk)
        __builtin_trap();
    unit->release();
    return 0;
}
