#pragma once
// The spelling tables and matching parameters that the header record of an
// index used for approximate word matching carries inside its INDX header.

#include <cstdint>

struct SpellingTableInfo {
    // SPL1, SPL2, SPL4, SPL5, SPL3, SPL6: each 4 bytes after its tag.
    const uint8_t* tables[6] = {};
    uint32_t spl3Length = 0;
    uint32_t parameters[4] = {};      // offsets 88, 92, 96, 144
    uint32_t moreParameters[11] = {}; // offsets 100 to 140, as read
    bool valid = false;

    // true when any check fails (the info is then invalid).
    bool load(const uint8_t* record, uint32_t size);
};

// The same reading under the index reader's name; true when not usable.
bool parseSpellingTables(const uint8_t* record, uint32_t size, SpellingTableInfo* out);
