#pragma once
// What the files of QueryResult share: which clause kinds join two subtrees,
// how one integer of a posting list is read, a text in an index's key form,
// and a look-up of a key that is already in that form.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bookengine/content/QueryResult.h"
#include "bookengine/vela/IndexReader.h"

// Kinds 0-3.
inline bool isOperatorKind(int32_t kind) {
    return kind >= QueryClause::Or && kind <= QueryClause::Root;
}

// One forward integer of a posting list at p (p < end): most significant
// group first, bit 7 on its last byte, at most 8 bytes (as the reader).
inline uint32_t decodeListInteger(const uint8_t* p, const uint8_t* end, uint32_t* value) {
    const size_t room = static_cast<size_t>(end - p);
    const uint32_t limit = room < 8 ? static_cast<uint32_t>(room) : 8;
    uint32_t result = 0;
    uint32_t used = 0;
    while (used < limit) {
        const uint8_t b = p[used++];
        result = (result << 7) | (b & 0x7Fu);
        if (b & 0x80)
            break;
    }
    *value = result;
    return used;
}

// The look-up of an encoded key, its place written to at.
inline IndexFindRequest encodedKeyRequest(const uint8_t* key, uint32_t length, IndexPosition* at) {
    IndexFindRequest request;
    request.key = key;
    request.length = length;
    request.position = at;
    request.alreadyEncoded = true;
    return request;
}

// The text (16-bit) in the index's key form, bytes or big-endian 2-byte
// ordinals, as the index encodes the keys it looks up: in ordinal mode its
// ordinals, otherwise its code page with its ligature rules applied. False
// (and the key empty) when a character has no code there, the code page's
// characters included.
bool encodeKeyText(const IndexReader& index, const char16_t* text, uint32_t length,
                   std::vector<uint8_t>& key);
