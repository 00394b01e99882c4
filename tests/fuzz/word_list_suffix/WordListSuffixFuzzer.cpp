// The word-list page suffix read from arbitrary text: the input's bytes,
// one unit each. The parser must answer without reading outside the text;
// a suffix it accepts begins with "pwswordlist", and its language is -1 or
// the decimal number after the first "&".
#include "bookengine/base/WideString.h"
#include "bookengine/session/ListPage.h"
#include "tests/fuzz/support/FuzzFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char16_t> units(data, data + size);
    WideString text;
    text.append(units.data(), static_cast<uint32_t>(units.size()));
    int32_t language = -5;
    const bool ok = parseWordListSuffix(text, language);
    const std::string bytes(data, data + size);
    fuzzsupport::check(!ok || bytes.rfind("pwswordlist", 0) == 0);
    if (!ok)
        return 0;
    const size_t amp = bytes.find('&');
    if (amp == std::string::npos) {
        fuzzsupport::check(language == -1);
        return 0;
    }
    const std::string digits = bytes.substr(amp + 1);
    fuzzsupport::check(!digits.empty() && language >= 0);
    fuzzsupport::check(std::to_string(static_cast<uint32_t>(language)) ==
                       digits.substr(digits.find_first_not_of('0') == std::string::npos
                                         ? digits.size() - 1
                                         : digits.find_first_not_of('0')));
    return 0;
}
