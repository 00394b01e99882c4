/*
 * Checks the spelling tables in an index header record and decodes their rules without copying
 * them. load() tests the header fields, finds six tagged tables and has rulesAreSound() walk the
 * rule list of each letter through ruleStart() and ruleAt(). The tables and the parts of a rule
 * stay pointers into the record, so its bytes must outlive both structs. Note the opposite
 * results: load() returns true on failure, ruleAt() returns false.
 */
#include "bookengine/vela/SpellingTables.h"

#include "bookengine/base/BigEndian.h"

#include <cstring>
#include <vector>

namespace {

// Gives the bytes just after a four-letter tag, or null when the table does not fit the record or
// the tag differs. length has 64 bits so that adding 4 to a size read from the record cannot wrap.
const uint8_t* taggedTable(const uint8_t* record, uint32_t size, uint32_t offset,
                           const char (&tag)[5], uint64_t length) {
    if (!fieldFits(offset, 4 + length, size) || std::memcmp(record + offset, tag, 4) != 0)
        return nullptr;
    return record + offset + 4;
}

// A length or count byte at *at inside [.., end): its value and the bytes
// after it, which must also lie inside.
bool readPart(const uint8_t* base, uint32_t* at, uint32_t end, const uint8_t** bytes,
              uint32_t* length) {
    if (*at >= end || base[*at] < '0')
        return false;
    const uint32_t n = base[*at] - '0';
    ++*at;
    // *at is at most end here, so the subtraction cannot wrap. A length of 0 is valid and gives an
    // empty part.
    if (n > end - *at)
        return false;
    *bytes = base + *at;
    *length = n;
    *at += n;
    return true;
}

} // namespace

uint32_t SpellingTableInfo::ruleStart(uint8_t letter) const {
    return tables[5] ? readBigEndian16(tables[5] + 2u * letter) : 0;
}

bool SpellingTableInfo::ruleAt(uint32_t offset, SpellingRule* out) const {
    const uint8_t* area = rules();
    if (!area || offset >= spl3Length || area[offset] <= 43)
        return false;
    // The shortest rule that parses has four empty parts: a step byte of 48 gives 5, itself and
    // four "0" bytes.
    const uint32_t step = area[offset] - 43u;
    if (step > spl3Length - offset)
        return false;
    const uint32_t end = offset + step;
    SpellingRule rule;
    rule.offset = offset;
    rule.step = step;
    uint32_t at = offset + 1;
    if (!readPart(area, &at, end, &rule.left, &rule.leftLength) ||
        !readPart(area, &at, end, &rule.match, &rule.matchLength) ||
        !readPart(area, &at, end, &rule.right, &rule.rightLength) ||
        !readPart(area, &at, end, &rule.output, &rule.outputLength))
        return false;
    *out = rule;
    return true;
}

// Every rule-index entry lies inside the rules area, and each list runs
// through sound rules to the end of the area. Each rule is checked once.
bool SpellingTableInfo::rulesAreSound() const {
    std::vector<bool> checked(spl3Length, false);
    for (uint32_t letter = 0; letter < 256; ++letter) {
        uint32_t at = ruleStart(static_cast<uint8_t>(letter));
        if (at >= spl3Length)
            return false;
        // A step is at least 1, so the walk ends. It may stop at a checked rule because the list
        // from there was already followed.
        while (at < spl3Length && !checked[at]) {
            SpellingRule rule;
            if (!ruleAt(at, &rule))
                return false;
            checked[at] = true;
            at += rule.step;
        }
    }
    return true;
}

bool SpellingTableInfo::load(const uint8_t* record, uint32_t size) {
    *this = SpellingTableInfo();
    if (!record || size < 164 || readBigEndian32(record + 4) < 164 ||
        readBigEndian32(record + 16) < 1 || readBigEndian32(record + 76) == 0)
        return true;
    const uint32_t spl3Size = readBigEndian32(record + 84);
    // Slots follow the accessors, not the tag numbers: rules() reads slot 4 and ruleStart() slot
    // 5.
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
    // Filled in before the rule check, which reads through tables and spl3Length; a failure there
    // clears them again.
    std::memcpy(tables, found, sizeof tables);
    spl3Length = spl3Size;
    parameters[0] = readBigEndian32(record + 88);
    parameters[1] = readBigEndian32(record + 92);
    parameters[2] = readBigEndian32(record + 96);
    parameters[3] = readBigEndian32(record + 144);
    for (uint32_t i = 0; i < 11; ++i)
        moreParameters[i] = readBigEndian32(record + 100 + 4 * i);
    if (!rulesAreSound()) {
        *this = SpellingTableInfo();
        return true;
    }
    valid = true;
    return false;
}

bool parseSpellingTables(const uint8_t* record, uint32_t size, SpellingTableInfo* out) {
    return out->load(record, size);
}
