// Query evaluation over an index made of the input: posting lists are the
// tag values of its own entries, keys, patterns and anagram letters are
// slices of the input, the index is its own n-gram companion and key table,
// and the clause list is driven by the input's bytes. Every walk must end
// and every step must move past its start.
#include "bookengine/content/QueryResult.h"
#include "bookengine/vela/IndexReader.h"
#include "tests/fuzz/support/FuzzFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t rest = 0;
    std::unique_ptr<RecordDatabase> database = fuzzsupport::databaseOf(data, size, 32, &rest);
    if (!database)
        return 0;
    IndexReader index;
    if (index.open(database.get(), 0))
        return 0;
    QueryResult query(&index);
    query.setSeed(static_cast<uint32_t>(size));
    // The index is its own n-gram companion and key table: every look-up
    // and posting list comes from the input.
    query.setCompanionReader(&index);
    // Program: the last bytes of the input (or of the whole input).
    const uint8_t* program = rest < size ? data + rest : data;
    const size_t length = rest < size ? size - rest : (size < 32 ? size : 32);
    const int64_t total = static_cast<int64_t>(index.entryTotal());
    for (size_t i = 0; i < length && i < 64; ++i) {
        const uint8_t op = program[i];
        const uint8_t arg = i + 1 < length ? program[i + 1] : 0;
        switch (op % 12) {
        case 0:
            query.addOperator(arg % 6);
            break;
        case 1:
            if (total > 0)
                query.addTableClause(&index, index.positionOf(static_cast<int32_t>(arg % total)),
                                     arg % 5, (op & 0x80) != 0);
            break;
        case 2:
            query.addTagClause(arg % 8, (op & 0x80) != 0);
            break;
        case 3:
            query.addConstantClause((arg & 1) != 0);
            break;
        case 4:
        case 5: {
            char16_t units[6];
            const uint32_t n = arg % 6;
            for (uint32_t k = 0; k < n; ++k)
                units[k] = static_cast<char16_t>(i + k + 1 < length ? program[i + k + 1] : '%');
            WideString text;
            text.append(units, n);
            if (op % 12 == 4)
                query.addTextClause(text, (op & 0x80) ? 16 : 15);
            else
                query.addLikeClause(text, (op & 0x80) != 0, u'_', u'%', (op & 0x40) != 0);
            break;
        }
        case 8: {
            // Anagram letters with "?" blanks and an optional "%" number.
            char16_t units[8];
            const uint32_t n = arg % 8;
            for (uint32_t k = 0; k < n; ++k) {
                const uint8_t b = i + k + 1 < length ? program[i + k + 1] : '?';
                units[k] = b % 7 == 0 ? u'?' : b % 11 == 0 ? u'%' : static_cast<char16_t>(b);
            }
            WideString text;
            text.append(units, n);
            query.addTextClause(text, (op & 0x80) ? 12 : 11);
            break;
        }
        case 9:
            query.addKeyTableClause(&index, (op & 0x80) != 0);
            break;
        case 10:
            if (query.addTagListClause(&index, (op & 0x80) != 0) && total > 0)
                query.loadTagList(query.countActiveClauses() - 1,
                                  index.positionOf(static_cast<int32_t>(arg % total)), arg % 5);
            break;
        case 11:
            query.requestBoundedStep((arg & 1) != 0);
            break;
        case 6:
            query.setIndexOnly((arg & 1) != 0);
            break;
        case 7:
            query.addOperator(4);
            break;
        default:
            break;
        }
    }
    int64_t n = query.nextMatch(QueryResult::kBof);
    for (int guard = 0; n >= 0 && guard < 2000; ++guard) {
        const int64_t next = query.nextMatch(n);
        if (next >= 0 && next <= n)
            __builtin_trap();
        n = next;
    }
    n = query.previousMatch(QueryResult::kEof);
    for (int guard = 0; n >= 0 && guard < 2000; ++guard) {
        const int64_t previous = query.previousMatch(n);
        if (previous >= 0 && previous >= n)
            __builtin_trap();
        n = previous;
    }
    query.randomMatch();
    if (total > 0)
        query.tagGroupCount(index.positionOf(0), 1);
    return 0;
}
