// Entry templates parsed from the input (16-bit units), with a formatter
// that knows the field names of up to three letters.
#include "bookengine/base/EntryTemplate.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// Feeds the input to the template parser as little-endian 16-bit units, then checks the status,
// reads the text and link of each parsed item, and finally hands the same units to
// compareWithOrth. FuzzTemplate answers the parser's field lookups from the name alone.
class FuzzTemplate : public EntryTemplate {
public:
    bool resolveField(intptr_t, void*, const char16_t* name, int32_t length,
                      int32_t descriptor[6]) override {
        if (length > 3)
            return true;
        for (int i = 0; i < 6; ++i)
            descriptor[i] = length > 0 ? name[0] : 0;
        descriptor[3] = length;
        return false;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An odd last byte makes no unit, but it selects the two-letter key below: 5 bytes give 2
    // units and key length 2.
    std::vector<char16_t> units(size / 2);
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
    FuzzTemplate parsed;
    const char16_t key[] = {u'a', u'b'};
    const int status = parsed.parse(units.data(), static_cast<int32_t>(units.size()), 0, nullptr,
                                    key, size & 1 ? 2 : 0);
    if (status < 0 || status > 2)
        __builtin_trap();
    for (uint32_t i = 0; i < parsed.itemCount(); ++i) {
        const TemplateItem& item = parsed.item(i);
        volatile char16_t sink = 0;
        // Reading up to the stated length touches any unit outside the text; volatile keeps the
        // reads from being optimised away.
        for (int32_t k = 0; k < item.length; ++k)
            sink = static_cast<char16_t>(sink + item.text[k]);
        if (item.link >= static_cast<int32_t>(parsed.itemCount()))
            __builtin_trap();
    }
    compareWithOrth(units.data(), static_cast<int32_t>(units.size()));
    return 0;
}
