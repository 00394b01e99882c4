/*
 * Rewrites a byte key through a rule table, one position at a time, taking the first matching rule
 * or else copying the byte.
 */
#include "bookengine/base/LigatureMapping.h"

uint32_t mapLigatures(const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                      uint32_t* length, const uint8_t* rules, uint32_t ruleCount,
                      int32_t direction) {
    if (!length)
        return 0;
    // The capacity is saved before the count is zeroed, so the early return below reports nothing
    // written.
    const uint32_t capacity = *length;
    *length = 0;
    if (!source || !destination || (!rules && ruleCount != 0))
        return 0;
    const unsigned from = direction ? 0 : 2; // the pair looked for
    const unsigned to = direction ? 2 : 0;   // the pair written
    uint32_t in = 0;
    uint32_t out = 0;
    while (in < sourceLength && out < capacity) {
        const uint8_t byte = source[in];
        bool replaced = false;
        // A rule may write two bytes, and this test lets both go in unchecked.
        if (capacity - out >= 2) {
            for (uint32_t r = 0; r < ruleCount; ++r) {
                const uint8_t* rule = rules + r * kLigatureRuleSize;
                if (rule[from] != byte)
                    continue;
                const uint8_t second = rule[from + 1];
                if (second != 0 && (in + 1 >= sourceLength || source[in + 1] != second))
                    continue;
                // With rule 61 65 01 00 (hex) towards stored, source 61 65 62 becomes 01 62 and 3
                // is returned.
                destination[out++] = rule[to];
                if (rule[to + 1] != 0)
                    destination[out++] = rule[to + 1];
                in += second != 0 ? 2 : 1;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            destination[out++] = source[in++];
    }
    *length = out;
    return in;
}
