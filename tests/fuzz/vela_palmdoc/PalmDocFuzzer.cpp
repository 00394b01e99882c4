// PalmDOC decoding of the input into records of two sizes; the decoded
// length agrees with the decoder wherever both succeed.
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/vela/PalmDoc.h"
#include "tests/fuzz/support/FuzzFile.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

using fuzzsupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    const auto length = static_cast<uint32_t>(size);
    bool malformed = false;
    const uint32_t expected = palmDocDecodedLength(data, length, &malformed);
    for (uint32_t capacity : {4096u, 8u * length + 64}) {
        // One buffer for every run; its old bytes are never read.
        static std::vector<uint8_t> buffer(8u * 65536 + 64);
        PdbRecord record(nullptr, 0, buffer.data(), capacity, true, false);
        uint32_t produced = 0;
        const bool ok = palmDocDecode(&record, data, length, &produced);
        check(produced <= capacity);
        if (ok) {
            check(!malformed);
            check(produced == expected);
        } else if (!malformed) {
            check(expected > capacity);
        }
    }
    return 0;
}
