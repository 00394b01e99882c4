/*
 * Moves through the entries of an index that satisfy a set of clauses, working throughout in entry
 * numbers. Callers pass a collection position or an index position; it is turned into a number,
 * seek, nextMatch or previousMatch finds the nearest match in the asked direction, and the result
 * is turned back. Where the clauses restrict nothing the number is answered directly, otherwise
 * walk runs from walkedRoot within a read batch. Both walking directions refresh m_total first,
 * since the posting-list clauses bound their values by it. Negative numbers, kBof and kEof among
 * them, mean that there is no match.
 */
#include "bookengine/content/QueryResult.h"

#include "bookengine/base/CodePage.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/content/DictionaryTables.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/content/QueryResultParts.h"
#include "bookengine/content/ScriptRecordSet.h"
#include "bookengine/content/ScriptValueTarget.h"
#include "bookengine/layout/RandomGenerator.h"
#include "bookengine/script/ScriptValue.h"
#include "bookengine/vela/IndexSearch.h"
#include "bookengine/vela/IndexTagReader.h"

// Only the reader's pointer is kept and no reference is taken, so the reader has to outlive this
// object.
QueryResult::QueryResult(IndexReader* table) : m_table(table) {
    seedRandomFromTime();
    m_seed = randomInt32();
}

// m_table comes from this index table, so a reference on the table is held until the destructor.
QueryResult::QueryResult(IndexTable* table) : m_table(table ? table->reader() : nullptr) {
    m_indexTable = table;
    if (m_indexTable)
        m_indexTable->addRef();
    seedRandomFromTime();
    m_seed = randomInt32();
}

// The tag reader goes before any release, because dropping m_indexTable may give up the last
// reference to the index it reads.
QueryResult::~QueryResult() {
    m_tags.reset(); // reads the table's index
    for (IndexTable* t : m_heldTables)
        t->release();
    if (m_companionTable)
        m_companionTable->release();
    if (m_indexTable)
        m_indexTable->release();
}

// Returns 0 on success, 15 when the target is not a script value, and 1 for a position that is no
// entry, a missing table or a failed creation.
int32_t QueryResult::newRecordSet(CollectionPosition position, const RecordSetTarget& target) {
    const ScriptValueTarget* script = ScriptValueTarget::of(target);
    if (!script)
        return 15;
    if (!position.isEntry() || !m_table)
        return 1;
    IndexTable* naming = m_indexTable ? findNamingTable(m_indexTable) : nullptr;
    ScriptRecordSet* set = nullptr;
    try {
        set = new ScriptRecordSet(this, std::vector<int32_t>{position.entry}, naming);
    } catch (const std::bad_alloc&) {
        set = nullptr;
    }
    if (naming)
        naming->release(); // the record set holds its own reference
    if (!set)
        return 1;
    set->setPosition(m_table->positionOf(position.entry));
    // The store takes over the set only when this returns 0; on failure the set is still ours and
    // is deleted here.
    if (script->store().newObjectValue(script->value(), set) != 0) {
        delete set;
        return 1;
    }
    return 0;
}

CollectionPosition QueryResult::previous(CollectionPosition position) {
    if (position.atStart)
        return position; // flags come back unchanged
    // An end position becomes kEof, from which previousMatch starts at the last entry.
    const int64_t n = previousMatch(position.atEnd ? kEof : position.entry);
    return n >= 0 ? CollectionPosition::at(static_cast<int32_t>(n)) : CollectionPosition::start();
}

CollectionPosition QueryResult::next(CollectionPosition position) {
    if (position.atEnd)
        return position;
    const int64_t n = nextMatch(position.atStart ? kBof : position.entry);
    return n >= 0 ? CollectionPosition::at(static_cast<int32_t>(n)) : CollectionPosition::end();
}

bool QueryResult::entryText(CollectionPosition position, WideString& out) {
    out.setEmpty();
    if (!position.isEntry() || !m_table)
        return false;
    // seek includes its starting number, so an entry that matches gives its own text and one that
    // does not gives the text of the next match after it.
    const int64_t n = seek(position.entry);
    if (n < 0)
        return false;
    return !m_table->readEntryKey(out, m_table->positionOf(static_cast<int32_t>(n)));
}

bool QueryResult::formattedText(CollectionPosition position, uint32_t, WideString& out) {
    return entryText(position, out);
}

// Counts active clauses only: n is decremented just when c.active holds, so 0 is the first active
// one. The table comes with an added reference for the caller to release; null means that the
// clause has no other table or that n is too large.
IndexTable* QueryResult::clauseTable(uint32_t n) const {
    for (const QueryClause& c : m_clauses)
        if (c.active && n-- == 0) {
            if (c.otherTable)
                c.otherTable->addRef();
            return c.otherTable;
        }
    return nullptr;
}

bool QueryResult::tableUrl(WideString& out) const {
    out.setEmpty();
    return m_indexTable && m_indexTable->formatUrl(out);
}

// Tag 42 of the entry lists rule numbers, and tag 27 of each inflection entry gives the number it
// belongs to. Every listed number adds at most one form to out, which is appended to and not
// cleared.
void QueryResult::inflectionsOf(IndexPosition position, const WideString& key,
                                std::vector<WideString>& out) {
    if (!m_indexTable || !m_table || !m_table->isOpen() || !m_indexTable->loadInflectionTable())
        return;
    IndexTable* inflections = m_indexTable->inflectionTable();
    if (!inflections || !inflections->reader()->isOpen())
        return;
    IndexTagReader tags(*m_table);
    uint32_t length = 0;
    if (!tags.isValid() || tags.setEntry(position) || tags.findTag(42, &length, nullptr) ||
        length == 0)
        return;
    std::vector<uint32_t> rules;
    const uint8_t* p = tags.valuePointer();
    const uint8_t* end = p + length;
    while (p < end && rules.size() < 256) {
        uint32_t v = 0;
        p += decodeListInteger(p, end, &v);
        rules.push_back(v);
    }
    // The key in the encoding the rules work on.
    const bool utf8 = m_table->header().ordinalMode;
    // The key must convert without loss and fit these 256 bytes, otherwise no forms are produced.
    uint8_t word[256];
    uint32_t wordLength = sizeof word;
    bool lossy = false;
    if (key.length() == 0 ||
        wideToCodePage(&wordLength, utf8 ? kCodePageUtf8 : m_table->codePage(), key.data(),
                       key.length() * 2, word, &lossy) ||
        lossy || wordLength > sizeof word)
        return;
    // The inflection entries by their rule number (tag 27), read once.
    IndexReader& rulesIndex = *inflections->reader();
    IndexTagReader ruleTags(rulesIndex);
    if (!ruleTags.isValid())
        return;
    const uint64_t ruleTotal = rulesIndex.entryTotal();
    // Kept in entry order, which decides the rule tried first. With {5, 10}, {5, 11} and {9, 12},
    // rule 5 tries entry 10 and goes on to entry 11 only if entry 10 yields no form.
    std::vector<std::pair<uint32_t, int32_t>> numbered; // {rule number, entry}
    for (uint64_t e = 0; e < ruleTotal && e < 65536; ++e) {
        const IndexPosition at = rulesIndex.positionOf(static_cast<int32_t>(e));
        uint32_t number = 0;
        uint32_t valueLength = 0;
        if (ruleTags.setEntry(at) || ruleTags.findTag(27, &valueLength, nullptr) ||
            valueLength == 0 || ruleTags.readValues(&number, 1, false))
            continue;
        numbered.push_back({number, static_cast<int32_t>(e)});
    }
    for (uint32_t value : rules) {
        // The first entry of that rule number whose rule applies to the key.
        for (const auto& entry : numbered) {
            if (entry.first != value)
                continue;
            const IndexPosition at = rulesIndex.positionOf(entry.second);
            uint32_t ruleLength = 0;
            const uint8_t* ruleKey = rulesIndex.entryKey(at, &ruleLength);
            if (!ruleKey)
                continue;
            const std::vector<uint8_t> rule(ruleKey, ruleKey + ruleLength);
            uint32_t formLength = 0;
            const uint8_t* form =
                applyInflectionRule(m_indexTable->outputBuffer(), 1, word, wordLength, rule.data(),
                                    static_cast<uint32_t>(rule.size()), &formLength,
                                    true); // the removed letters must be the key's
            if (!form)
                continue;
            WideString text;
            if (!decodeCodePageText({form, formLength, false, true},
                                    utf8 ? kCodePageUtf16 : m_table->codePage(), text))
                out.push_back(text);
            break;
        }
    }
}

uint32_t QueryResult::countActiveClauses() const {
    uint32_t n = 0;
    for (const QueryClause& c : m_clauses)
        if (c.active)
            ++n;
    return n;
}

// Relies on the root being the last clause in the list.
bool QueryResult::walksEverything() const {
    if (m_clauses.empty())
        return true;
    return m_clauses.back().kind == QueryClause::Root && m_indexOnly;
}

int64_t QueryResult::seek(int64_t from) {
    m_total = entryTotal();
    if (!m_table || m_total == 0)
        return kEof;
    if (from < 0)
        from = 0;
    if (walksEverything())
        return from < m_total ? from : kEof;
    // The records one step fetches are checked against the file's size once.
    RecordReadBatch batch(m_table->database());
    return walk(Direction::Forward, walkedRoot(), from);
}

int64_t QueryResult::nextMatch(int64_t from) {
    // kEof is negative too, so it must be caught before the line below takes negative numbers as a
    // start from entry 0.
    if (from == kEof)
        return kEof;
    return seek(from < 0 ? 0 : from + 1);
}

int64_t QueryResult::previousMatch(int64_t from) {
    m_total = entryTotal();
    if (from == kBof || !m_table || m_total == 0)
        return kBof;
    // With 10 entries, kEof starts at 9 and entry 4 starts at 3; entry 0 gives -1, which has
    // nothing before it.
    const int64_t start = from == kEof ? m_total - 1 : from - 1;
    if (start < 0)
        return kBof;
    if (walksEverything())
        return start;
    RecordReadBatch batch(m_table->database());
    return walk(Direction::Backward, walkedRoot(), start);
}

int64_t QueryResult::randomMatch() {
    const int64_t total = entryTotal();
    if (total == 0)
        return kEof;
    seedRandom(m_seed);
    const uint32_t r = randomInt32();
    // The picked number is also the next call's seed, so the first seed settles the whole sequence
    // while the total stays the same. With 1000 entries, r = 123456 picks 456.
    m_seed = static_cast<uint32_t>(r % static_cast<uint64_t>(total));
    const int64_t found = seek(m_seed);
    // Nothing from the picked number to the end: wrap to the first match, so failure means that no
    // entry matches at all.
    return found >= 0 ? found : seek(0);
}

IndexPosition QueryResult::seekPosition(IndexPosition from) {
    // Without a table seek returns kEof, so positionOf is not reached through a null pointer.
    const int64_t n = seek(m_table ? m_table->entryNumber(from) : 0);
    return n >= 0 ? m_table->positionOf(static_cast<int32_t>(n)) : kIndexPastEnd;
}

IndexPosition QueryResult::nextPosition(IndexPosition from) {
    const int64_t n = nextMatch(m_table ? m_table->entryNumber(from) : kEof);
    return n >= 0 ? m_table->positionOf(static_cast<int32_t>(n)) : kIndexPastEnd;
}

IndexPosition QueryResult::previousPosition(IndexPosition from) {
    // Past the end is tested first, as it must become kEof and start the walk from the last entry.
    const int64_t start =
        from == kIndexPastEnd ? kEof : (m_table ? m_table->entryNumber(from) : kBof);
    const int64_t n = previousMatch(start);
    return n >= 0 ? m_table->positionOf(static_cast<int32_t>(n)) : kNoIndexPosition;
}

IndexPosition QueryResult::firstMatch() {
    return seekPosition(IndexPosition{1, 0});
}

bool QueryResult::findKey(bool first, const WideString& key, IndexPosition& position) {
    // Saved because position is overwritten at once, so that every failure leaves it past the end.
    const IndexPosition from = position;
    position = kIndexPastEnd;
    if (!m_table || !m_table->isOpen())
        return false;
    int64_t lowNumber = -1;
    int64_t highNumber = -1;
    std::vector<uint8_t> encoded;
    if (!encodeKeyText(*m_table, key.data(), key.length(), encoded) ||
        !keyRun(encoded, lowNumber, highNumber))
        return false;
    // With a key run of 40 to 43 and matches at 41 and 43, the first search gives 41, a further
    // one from 41 gives 43, and one from 43 leaves the run and fails.
    const int64_t n = first ? seek(lowNumber) : nextMatch(m_table->entryNumber(from));
    if (n < lowNumber || n > highNumber)
        return false;
    position = m_table->positionOf(static_cast<int32_t>(n));
    return true;
}

// Numbers the clauses as clauseTable does, active ones only, and tests the one clause without
// walking.
bool QueryResult::evaluateClause(uint32_t n, IndexPosition position) {
    if (!m_table)
        return false;
    const int64_t entry = m_table->entryNumber(position);
    if (entry < 0)
        return false;
    m_total = entryTotal();
    for (const QueryClause& c : m_clauses)
        if (c.active && n-- == 0)
            return leafHolds(c, entry);
    return false;
}

uint32_t QueryResult::tagGroupCount(IndexPosition position, uint32_t tag) {
    if (!m_table || !m_table->isOpen())
        return 0;
    IndexTagReader tags(*m_table);
    if (!tags.isValid())
        return 0;
    tags.followRedirects(position);
    uint32_t length = 0;
    uint32_t perEntry = 0;
    if (tags.setEntry(position) || tags.findTag(tag, &length, &perEntry) || length == 0)
        return 0;
    const uint32_t values = tags.countValuesBefore(length, 1);
    // Twelve values at three per entry make 4 groups; when perEntry is 0 the plain count of values
    // is returned.
    return perEntry ? values / perEntry : values;
}
