#include "bookengine/vela/SpellingTables.h"

#include "bookengine/base/BigEndian.h"

#include <cstring>

namespace {

const uint8_t* taggedTable(const uint8_t* record, uint32_t size, uint32_t offset,
                           const char (&tag)[5], uint64_t length) {
    if (!fieldFits(offset, 4 + length, size) || std::memcmp(record + offset, tag, 4) != 0)
        return nullptr;
    return record + offset + 4;
}

} // namespace

bool SpellingTableInfo::load(const uint8_t* record, uint32_t size) {
    *this = SpellingTableInfo();
    if (!record || size < 164 || readBigEndian32(record + 4) < 164 ||
        readBigEndian32(record + 16) < 1 || readBigEndian32(record + 76) == 0)
        return true;
    const uint32_t spl3Size = readBigEndian32(record + 84);
    const uint8_t* found[6] = {
        taggedTable(record, size, readBigEndian32(record + 60), "SPL1", 256),
        taggedTable(record, size, readBigEndian32(record + 64), "SPL2", 256),
        taggedTable(record, size, readBigEndian32(record + 68), "SPL4", 256),
        taggedTable(record, size, readBigEndian32(record + 72), "SPL5", 256),
        taggedTable(record, size, readBigEndian32(record + 76), "SPL3", spl3Size),
        taggedTable(record, size, readBigEndian32(record + 80), "SPL6", 512),
    };
    for (const uint8_t* table : found)
        if (!table)
            return true;
    std::memcpy(tables, found, sizeof tables);
    spl3Length = spl3Size;
    parameters[0] = readBigEndian32(record + 88);
    parameters[1] = readBigEndian32(record + 92);
    parameters[2] = readBigEndian32(record + 96);
    parameters[3] = readBigEndian32(record + 144);
    for (uint32_t i = 0; i < 11; ++i)
        moreParameters[i] = readBigEndian32(record + 100 + 4 * i);
    valid = true;
    return false;
}

bool parseSpellingTables(const uint8_t* record, uint32_t size, SpellingTableInfo* out) {
    return out->load(record, size);
}
