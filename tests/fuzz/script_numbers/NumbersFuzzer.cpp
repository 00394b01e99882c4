// Number texts both ways: any finite double written and read back gives a
// number within the written precision (15 digits) and NaN stays NaN (the
// text "Infinity" is no number text, so infinities do not read back); any
// text reads without fault.
#include "bookengine/script/ScriptValue.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ScriptValueStore store;
    if (size >= 8) {
        double x = 0;
        std::memcpy(&x, data, sizeof x);
        WideString text;
        if (store.numberToText(x, text) != kScriptOk)
            __builtin_trap();
        double back = 0;
        ScriptValueStore::textToNumber(text, back);
        // 15 significant digits: a relative error below 1e-14, away from
        // the ends of the range (where the written digits may round past
        // the largest double or below the smallest normal one).
        const bool special = std::isnan(x) && !std::isnan(back);
        const double magnitude = std::fabs(x);
        const bool drifted = std::isfinite(x) && magnitude >= 1e-300 && magnitude < 1e308 &&
                             std::fabs(back - x) > magnitude * 1e-14;
        if (special || drifted)
            __builtin_trap();
    }
    WideString text;
    for (size_t i = 0; i < size; ++i) {
        const char16_t c = data[i];
        text.append(&c, 1);
    }
    double value = 0;
    ScriptValueStore::textToNumber(text, value);
    return 0;
}
