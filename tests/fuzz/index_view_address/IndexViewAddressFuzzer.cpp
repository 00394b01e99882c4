// The two address suffixes of the index views read from arbitrary text:
// the input's bytes, two at a time, are the text's units (an odd last byte
// is a unit of its own). Each parser must answer without reading outside
// the text, and a table address that parses names a numeric main table.
#include "bookengine/base/WideString.h"
#include "bookengine/session/IndexView.h"
#include "tests/fuzz/support/FuzzFile.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char16_t> units;
    for (size_t i = 0; i < size; i += 2)
        units.push_back(static_cast<char16_t>(data[i] | (i + 1 < size ? data[i + 1] << 8 : 0)));
    // Mostly ASCII inputs reach the fields: a leading byte 0 asks for the
    // bytes one unit each.
    if (size > 0 && data[0] == 0) {
        units.clear();
        for (size_t i = 1; i < size; ++i)
            units.push_back(static_cast<char16_t>(data[i]));
    }
    WideString text;
    text.append(units.data(), static_cast<uint32_t>(units.size()));
    IndexViewAddress index;
    if (parseIndexViewAddress(text, index) && text.indexOf('&', 0) < text.length())
        fuzzsupport::check(index.mainTable >= 0);
    SqlViewAddress sql;
    parseSqlViewAddress(text, sql);
    fuzzsupport::check(sql.query.length() <= text.length());
    return 0;
}
