// Dictionary search of words taken from the input over a dictionary made of
// the input: record 0 starts the main index, the record named by the first
// byte of the rest starts the inflection index.
#include "bookengine/vela/IndexReader.h"
#include "bookengine/vela/IndexSearch.h"
#include "tests/fuzz/support/FuzzFile.h"

#include <cstddef>
#include <cstdint>

// Opens a main index, and an inflection index if one can be read, then runs up to eight
// length-prefixed words through the search and the inflection rule. The round number k varies the
// language, flags and code page. Results are not checked, so faults show only as crashes or
// sanitizer reports.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t rest = 0;
    std::unique_ptr<RecordDatabase> database = fuzzsupport::databaseOf(data, size, 32, &rest);
    if (!database)
        return 0;
    IndexReader main;
    if (main.open(database.get(), 0))
        return 0;
    // If the database used up the input, its first bytes, 64 at most, serve again as words.
    const uint8_t* words = rest < size ? data + rest : data;
    const size_t length = rest < size ? size - rest : (size < 64 ? size : 64);
    IndexReader inflection;
    // A true return from open means failure, hence the negation.
    const bool hasInflection =
        length > 0 && !inflection.open(database.get(), static_cast<uint16_t>(words[0] % 32));
    const uint16_t languages[] = {9, 7, 12, 17};
    for (size_t at = 1, k = 0; at < length && k < 8; ++k) {
        const size_t n = (words[at] % 40) + 1;
        // With length 20 and words[1] equal to 5, n is 6, bytes 2 to 7 are taken and at moves to
        // 8. A length byte in last place gives an empty word.
        const size_t take = n < length - at - 1 ? n : length - at - 1;
        IndexSearch search(&main, nullptr, &main, hasInflection ? &inflection : nullptr,
                           languages[k % 4], nullptr);
        std::vector<IndexSearchResult> results;
        search.search(words + at + 1, static_cast<uint32_t>(take), results, (k & 1) != 0,
                      (k & 2) != 0, true, (k & 4) ? 1252 : 65001);
        if (k == 3) {
            WideString text;
            for (size_t i = 0; i < take; ++i)
                text.appendChar(0x4E00u + words[at + 1 + i]);
            bool found = false;
            search.searchCjk(text, results, &found);
        }
        std::vector<uint8_t> buffer;
        uint32_t out = 0;
        // The word is split into two inputs: 7 bytes become 3 and 4.
        applyInflectionRule(buffer, static_cast<int>(k & 1), words + at + 1,
                            static_cast<uint32_t>(take / 2), words + at + 1 + take / 2,
                            static_cast<uint32_t>(take - take / 2), &out, (k & 2) != 0);
        at += take + 1;
    }
    return 0;
}
