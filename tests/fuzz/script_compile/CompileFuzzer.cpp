// The script scanner and parser over arbitrary text, as top-level code and
// as a function body: a compilation either fails with a compile status or
// gives a unit that the verifier takes.
#include "bookengine/script/ScriptCompiler.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the mode; the rest is text, two bytes a unit
    // when the byte is odd (so any 16-bit unit can appear), else one.
    const bool function = data[0] & 1;
    const bool wide = data[0] & 2;
    WideString text;
    for (size_t i = 1; i < size; i += wide ? 2 : 1) {
        const char16_t c = wide && i + 1 < size
                               ? static_cast<char16_t>(data[i] | (data[i + 1] << 8))
                               : static_cast<char16_t>(data[i]);
        text.append(&c, 1);
    }
    const WideString name(u"__widget_event");
    ScriptCode* unit = new ScriptCode;
    unit->addRef();
    ScriptCompileResult result;
    const bool ok = compileScriptText(text, *unit, result, function ? &name : nullptr);
    if (ok != (result.status == kCompileOk) || result.status < 0 || result.status > 13)
        __builtin_trap();
    if (ok && verifyScriptCode(*unit) != kScriptOk)
        __builtin_trap();
    unit->release();
    return 0;
}
