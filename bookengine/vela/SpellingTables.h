#pragma once
// The spelling tables and matching parameters that the header record of an
// index used for approximate word matching carries inside its INDX header.

#include <cstdint>

// One spelling rule as stored: every part lies inside the rule.
struct SpellingRule {
    uint32_t offset = 0; // in the rules area
    uint32_t step = 0;   // the next rule of the list starts this far on
    const uint8_t* left = nullptr;
    uint32_t leftLength = 0;
    const uint8_t* match = nullptr;
    uint32_t matchLength = 0;
    const uint8_t* right = nullptr;
    uint32_t rightLength = 0;
    const uint8_t* output = nullptr;
    uint32_t outputLength = 0;
};

struct SpellingTableInfo {
    // SPL1, SPL2, SPL4, SPL5, SPL3, SPL6: each 4 bytes after its tag.
    const uint8_t* tables[6] = {};
    uint32_t spl3Length = 0;
    uint32_t parameters[4] = {};      // offsets 88, 92, 96, 144
    uint32_t moreParameters[11] = {}; // offsets 100 to 140, as read
    bool valid = false;

    static constexpr uint32_t kMaxSoundKey = 16;

    // true when any check fails (the info is then invalid). Besides the
    // header fields and tags, every rule-index entry must lie inside the
    // rules area and every rule reachable from one must parse (ruleAt).
    bool load(const uint8_t* record, uint32_t size);

    const uint8_t* letterFold() const { return tables[0]; }
    const uint8_t* letterClass() const { return tables[1]; }
    const uint8_t* soundFold() const { return tables[2]; }
    const uint8_t* soundClass() const { return tables[3]; }
    const uint8_t* rules() const { return tables[4]; }
    uint32_t rulesSize() const { return spl3Length; }
    // The offset in the rules area of the first rule of a folded letter.
    uint32_t ruleStart(uint8_t letter) const;
    // The rule at an offset of the rules area; false when it does not lie
    // inside the area, its step byte is 43 or less, a length or count byte
    // is below "0" or its parts run past its own length.
    bool ruleAt(uint32_t offset, SpellingRule* out) const;

    uint32_t classLow() const { return parameters[0]; }
    uint32_t classHigh() const { return parameters[1]; }
    uint32_t boundaryChar() const { return parameters[2]; }
    // At most 16: a longer key is never built.
    uint32_t soundKeyLimit() const {
        return parameters[3] < kMaxSoundKey ? parameters[3] : kMaxSoundKey;
    }

    int32_t exactSpellingScore() const { return weight(0); }
    int32_t foldedSpellingScore() const { return weight(1); }
    int32_t exactSoundScore() const { return weight(2); }
    int32_t foldedSoundScore() const { return weight(3); }
    int32_t classSoundScore() const { return weight(4); }
    int32_t skipWeight() const { return weight(5); }
    int32_t markedSoundWeight() const { return weight(6); }
    int32_t edgeWeight() const { return weight(7); }
    int32_t edgePairWeight() const { return weight(8); }
    // Percentages, clamped to 0-100.
    uint32_t bestScoreMargin() const { return margin(9); }
    uint32_t maxScoreMargin() const { return margin(10); }

private:
    int32_t weight(uint32_t i) const { return static_cast<int32_t>(moreParameters[i]); }
    uint32_t margin(uint32_t i) const { return moreParameters[i] < 100 ? moreParameters[i] : 100; }
    bool rulesAreSound() const;
};

// The same reading under the index reader's name; true when not usable.
bool parseSpellingTables(const uint8_t* record, uint32_t size, SpellingTableInfo* out);
