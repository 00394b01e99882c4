// The index view's object, its sources and their states, the two address
// forms and the "INDX" view-state record.

#include "bookengine/session/IndexView.h"

#include "bookengine/base/ByteStream.h"
#include "bookengine/base/OebUrl.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/vela/IndexTagReader.h"

#include <cstring>

namespace {

constexpr IndexPosition kFirstEntry{1, 0};
constexpr uint8_t kMagic[4] = {'I', 'N', 'D', 'X'};

void holdTable(RefPtr<IndexTable>& slot, IndexTable* table) {
    slot.assign(table);
}

void emptyTypedText(EncodedString& text) {
    text.clear();
    text.setCodePage(65002);
}

void setWideTypedText(EncodedString& text, const WideString& wide) {
    text.setText(reinterpret_cast<const uint8_t*>(wide.data()), wide.length() * 2, 65002);
}

void resetState(IndexView::SourceState& state) {
    state.topPosition = kNoIndexPosition;
    state.drillPosition = kNoIndexPosition;
    state.selectedRow = -1;
    emptyTypedText(state.typedText);
}

// Whether the text starts with the word (unit by unit).
bool beginsWith(const WideString& text, const char16_t* word) {
    const uint32_t n = static_cast<uint32_t>(std::char_traits<char16_t>::length(word));
    return text.length() >= n && std::memcmp(text.data(), word, n * sizeof(char16_t)) == 0;
}

// The fields after the first "&": up to limit of them, the last one taking
// the rest of the text when rest is set.
std::vector<WideString> splitFields(const WideString& text, uint32_t from, uint32_t limit,
                                    bool rest) {
    std::vector<WideString> fields;
    const uint32_t length = text.length();
    uint32_t start = from;
    while (start <= length && fields.size() < limit) {
        uint32_t end = text.indexOf('&', start);
        if (end > length || (rest && fields.size() + 1 == limit))
            end = length;
        WideString field;
        text.substring(field, start, end - start);
        fields.push_back(field);
        start = end + 1;
    }
    return fields;
}

bool decimalField(const WideString& field, int32_t* value) {
    return readDecimal(field.data(), field.length(), value);
}

// Little-endian words of the record.
void putWord(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void putPosition(std::vector<uint8_t>& out, const IndexPosition& p) {
    putWord(out, static_cast<uint32_t>(p.record));
    putWord(out, static_cast<uint32_t>(p.entry));
}
void putUnits(std::vector<uint8_t>& out, const WideString& text) {
    for (uint32_t i = 0; i < text.length(); ++i) {
        out.push_back(static_cast<uint8_t>(text.data()[i]));
        out.push_back(static_cast<uint8_t>(text.data()[i] >> 8));
    }
}
void putBytes(std::vector<uint8_t>& out, const EncodedString& text) {
    out.insert(out.end(), text.data(), text.data() + text.length());
}

WideString unitsText(const uint8_t* bytes, uint32_t units) {
    std::vector<char16_t> text(units);
    for (uint32_t i = 0; i < units; ++i)
        text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    WideString out;
    out.append(text.data(), units);
    return out;
}

void setTypedBytes(EncodedString& text, const uint8_t* bytes, uint32_t n, int32_t codePage) {
    text.setText(bytes, n, codePage);
    if (codePage == 65002)
        text.setCodePage(65002);
}

} // namespace

// A reader over the record's bytes that never reads past them.
class IndexRecordReader {
public:
    IndexRecordReader(const uint8_t* data, uint64_t size) : m_data(data), m_size(size) {}
    uint64_t left() const { return m_size - m_at; }
    bool word(uint32_t* out) {
        if (left() < 4)
            return false;
        *out = readUInt32LE(m_data + m_at);
        m_at += 4;
        return true;
    }
    bool position(IndexPosition* out) {
        uint32_t a = 0, b = 0;
        if (!word(&a) || !word(&b))
            return false;
        out->record = static_cast<int32_t>(a);
        out->entry = static_cast<int32_t>(b);
        return true;
    }
    const uint8_t* take(uint64_t n) {
        if (left() < n)
            return nullptr;
        const uint8_t* p = m_data + m_at;
        m_at += n;
        return p;
    }
    bool varint(uint32_t* out) {
        uint32_t value = 0;
        for (int i = 0; i < 5; ++i) {
            if (left() < 1)
                return false;
            const uint8_t b = m_data[m_at++];
            if (i == 4 && (b & 0x7F) > 0x0F)
                return false;
            value |= static_cast<uint32_t>(b & 0x7F) << (7 * i);
            if (b & 0x80) {
                *out = value;
                return true;
            }
        }
        return false;
    }
    void align(uint64_t base) {
        const uint64_t used = m_at - base;
        const uint64_t pad = (4 - used % 4) % 4;
        m_at += pad < left() ? pad : left();
    }
    uint64_t at() const { return m_at; }

private:
    const uint8_t* m_data;
    uint64_t m_size;
    uint64_t m_at = 0;
};

// ---- addresses ----

bool parseIndexViewAddress(const WideString& address, IndexViewAddress& out) {
    out = IndexViewAddress();
    WideString head;
    if (beginsWith(address, u"pwsindex"))
        head = WideString(u"pwsindex");
    else if (beginsWith(address, u"pwsideo"))
        head = WideString(u"pwsideo"), out.ideogram = true;
    else
        return false;
    const uint32_t amp = address.indexOf('&', 0);
    if (amp >= address.length())
        return true;
    if (amp != head.length())
        return false;
    const std::vector<WideString> fields = splitFields(address, amp + 1, 5, true);
    int32_t* numbers[4] = {&out.mainTable, &out.pairTable, &out.pairTag, &out.entry};
    bool numeric[5] = {false, false, false, false, false};
    // From the last field to the first, so that the first field that is not
    // a number is the text that stays.
    for (size_t i = fields.size(); i-- > 0;) {
        int32_t value = -1;
        numeric[i] = decimalField(fields[i], &value);
        if (i < 4 && numeric[i])
            *numbers[i] = value;
        else if (!numeric[i])
            out.text = fields[i];
    }
    if (!numeric[0])
        return false;
    if (fields.size() > 1 && numeric[1] && !(fields.size() > 2 && numeric[2]))
        return false;
    return true;
}

bool parseSqlViewAddress(const WideString& address, SqlViewAddress& out) {
    out.query.setEmpty();
    out.name.setEmpty();
    if (!beginsWith(address, u"pwssql"))
        return false;
    const uint32_t amp = address.indexOf('&', 0);
    if (amp >= address.length())
        return true;
    if (amp != 6)
        return false;
    const std::vector<WideString> fields = splitFields(address, amp + 1, 4, true);
    int32_t value = 0;
    if (fields.size() > 0 && decimalField(fields[0], &value))
        out.queryNumber = value;
    if (fields.size() > 1 && decimalField(fields[1], &value))
        out.matchesOnly = value != 0;
    if (fields.size() > 2 && !urlDecodeText(fields[2], out.query))
        return false;
    if (fields.size() > 3)
        out.name = fields[3];
    return true;
}

// ---- the object ----

IndexView::IndexView(ReadingSession* session, ReaderHost* host, Window* window)
    : ListView(session ? session->platform() : nullptr, 0), m_session(session), m_host(host),
      m_window(window), m_rows(4) {
    if (session)
        m_sessionLink.reset(&session->weakRefs());
    emptyTypedText(m_mainState.typedText);
    resetPairState();
    m_mainState.topPosition = kNoIndexPosition;
    createParts();
}

IndexView::~IndexView() {
    rememberSearch();
    if (m_shown)
        setShown(false);
    m_pairTagReader.reset();
    releaseSources();
    m_panels.destroy();
}

void IndexView::rememberSearch() {
    ReaderSettings* settings = m_host ? m_host->settings() : nullptr;
    if (!settings || !m_current || m_current->typedText.isEmpty())
        return;
    WideString text;
    typedWide(text);
    IndexTable* table = m_currentTable ? m_currentTable.get() : m_mainTable.get();
    settings->rememberSearch(text, m_options & kInputModeMask,
                             table ? static_cast<uint16_t>(table->language() & 0x3FF) : 0);
}

ReadingSession* IndexView::liveSession() const {
    return m_sessionLink.alive() ? m_session : nullptr;
}

// ---- sources ----

void IndexView::setIndex(IndexTable* table) {
    holdTable(m_mainTable, table);
    m_mainState.topPosition = kFirstEntry;
    holdTable(m_currentTable, table);
    m_current = &m_mainState;
}

void IndexView::setIndexPair(IndexTable* mainTable, IndexTable* pairTable, uint32_t pairTag) {
    holdTable(m_mainTable, mainTable);
    holdTable(m_pairTable, pairTable);
    m_mainState.topPosition = kFirstEntry;
    m_pairState.topPosition = kFirstEntry;
    m_pairTag = pairTag;
    holdTable(m_currentTable, mainTable);
    m_current = &m_mainState;
}

void IndexView::openIndexPairAt(uint32_t pairTag, IndexTable* mainTable, IndexTable* pairTable,
                                int32_t entryNumber) {
    m_openedAtEntry = true;
    setIndexPair(mainTable, pairTable, pairTag);
    if (!m_mainTable)
        return;
    IndexReader* reader = m_mainTable->reader();
    IndexPosition position = kNoIndexPosition;
    if (entryNumber == -2) {
        position = kIndexPastEnd;
    } else if (entryNumber >= 0) {
        position = kFirstEntry;
        if (entryNumber > 0 && reader->moveBy(entryNumber, position) != 0)
            position = kIndexPastEnd;
    }
    IndexPosition direct = kNoIndexPosition;
    drillDown(position, true, &direct);
    resetPairState();
    m_pairState.topPosition = kFirstEntry;
}

void IndexView::setQueryResult(QueryResult* result, const WideString& headerTemplate,
                               const WideString& queryText) {
    m_query.assign(result);
    m_headerTemplate = headerTemplate;
    m_queryText = queryText;
    if (m_current)
        m_current->topPosition = kFirstEntry;
    m_sourceStates.clear();
    if (!m_query)
        return;
    const uint32_t n = m_query->countActiveClauses();
    try {
        m_sourceStates.resize(static_cast<size_t>(n) + 1);
    } catch (...) {
        releaseSources();
        return;
    }
    for (SourceState& state : m_sourceStates)
        resetState(state);
    selectSource(m_currentSource);
    resetSourceState();
}

void IndexView::setRecordSetName(const WideString& name) {
    if (name.isEmpty())
        return;
    m_recordSetName = name;
    m_globalRecordSetName = name;
    m_globalRecordSetName.append(WideString(u"(__global_recordset)"));
}

void IndexView::setSourceText(const WideString& text) {
    m_sourceText = text;
    m_sourceTextGiven = true;
    setWideTypedText(m_openedAtEntry ? m_pairState.typedText : m_mainState.typedText, text);
    if (m_shown)
        handleKeyEvent(kKeySearchAgain, 0, KeyEvent::kNoCommand);
}

uint32_t IndexView::sourceCount() const {
    if (m_query)
        return m_query->countActiveClauses() + 1;
    if (m_pairTable && !m_openedAtEntry)
        return 2;
    return 1;
}

bool IndexView::isLastSource(int32_t n) const {
    if (m_query)
        return n == static_cast<int32_t>(m_query->countActiveClauses());
    if (sourceCount() == 1)
        return true;
    return n == 2;
}

bool IndexView::atLastSource() const {
    if (m_query)
        return isLastSource(m_currentSource);
    // A table view's last source: 0 of a one-table view, 2 of a pair view.
    return m_pairTable ? m_currentSource == 2 : m_currentSource == 0 || sourceCount() == 1;
}

const IndexView::SourceState* IndexView::sourceState(uint32_t n) const {
    if (m_query)
        return n < m_sourceStates.size() ? &m_sourceStates[n] : nullptr;
    return n == 2 ? &m_pairState : &m_mainState;
}

void IndexView::selectSource(int32_t n) {
    if (m_query) {
        if (m_sourceStates.empty())
            return;
        const uint32_t last = static_cast<uint32_t>(m_sourceStates.size() - 1);
        const uint32_t index = n < 0 ? 0 : (static_cast<uint32_t>(n) > last ? last : n);
        m_current = &m_sourceStates[index];
        if (index < last)
            m_currentTable.adopt(m_query->clauseTable(index));
        if (index >= last || !m_currentTable)
            holdTable(m_currentTable, m_query->table());
        return;
    }
    if (n == 2 && m_pairTable) {
        m_current = &m_pairState;
        m_currentTable = m_pairTable;
    } else {
        m_current = &m_mainState;
        m_currentTable = m_mainTable;
    }
}

QueryResult* IndexView::queryForSource(int32_t n) {
    if (!m_query)
        return nullptr;
    const uint32_t c = m_query->countActiveClauses();
    if (c == 0 || n < 0 || static_cast<uint32_t>(n) >= c)
        return m_query.get();
    RefPtr<IndexTable> table;
    table.adopt(m_query->clauseTable(static_cast<uint32_t>(n)));
    if (table)
        m_currentTable = table;
    return nullptr;
}

IndexReader* IndexView::currentReader() const {
    if (m_currentTable)
        return m_currentTable->reader();
    if (m_query && m_query->reader())
        return m_query->reader();
    return nullptr;
}

IndexTable* IndexView::lookupTable() const {
    if (m_query)
        return m_query->table();
    return m_mainTable.get();
}

void IndexView::resetSourceState() {
    if (!m_current)
        return;
    if (m_query && queryForSource(m_currentSource) == m_query.get()) {
        m_current->topPosition = m_query->seekPosition(kFirstEntry);
        holdTable(m_currentTable, m_query->table());
    } else {
        m_current->topPosition = kFirstEntry;
    }
    m_noMatch = m_current->topPosition.record < 0;
    emptyTypedText(m_current->typedText);
    m_current->selectedRow = -1;
}

void IndexView::resetPairState() {
    m_pairState.topPosition = kFirstEntry;
    m_pairState.drillPosition = kNoIndexPosition;
    m_pairState.selectedRow = -1;
    emptyTypedText(m_pairState.typedText);
}

void IndexView::releaseSources() {
    m_mainTable.release();
    m_pairTable.release();
    m_currentTable.release();
    m_query.release();
    m_sourceStates.clear();
    m_current = &m_mainState;
}

bool IndexView::drillDown(IndexPosition position, bool noLayout, IndexPosition* direct) {
    if (direct)
        *direct = kNoIndexPosition;
    if (m_query) {
        if (m_sourceStates.empty() || isLastSource(m_currentSource))
            return false;
        evaluateClauseAt(static_cast<uint32_t>(m_currentSource), position);
        m_current->drillPosition = position;
        ++m_currentSource;
        selectSource(m_currentSource);
        return true;
    }
    if (!m_pairTable || !m_currentTable)
        return false;
    IndexReader* mainReader = m_currentTable->reader();
    m_pairTagReader = std::make_unique<IndexTagReader>(*mainReader);
    if (m_pairTagReader->readTagTable() || !m_pairTagReader->isValid())
        return false;
    std::vector<uint32_t> values;
    const bool hasValues = !m_pairTagReader->setEntry(position) &&
                           tagValues(*m_pairTagReader, m_pairTag, values) && !values.empty();
    if (!hasValues) {
        m_noMatch = true;
        m_currentSource = 2;
        selectSource(2);
        if (!noLayout)
            layout(m_currentSource);
        return true;
    }
    m_noMatch = false;
    m_pairEntry = position;
    m_currentSource = 2;
    selectSource(2);
    if (!noLayout)
        layout(m_currentSource);
    IndexReader* pairReader = m_pairTable->reader();
    m_pairState.topPosition = pairReader->positionOf(static_cast<int32_t>(values[0]));
    // A single reference whose key is the main entry's own is a direct target.
    uint32_t valueLength = 0;
    uint32_t perEntry = 1;
    m_pairTagReader->setEntry(position);
    if (m_pairTagReader->findTag(m_pairTag, &valueLength, &perEntry))
        return true;
    if (valueLength < 5 && values.size() == (perEntry ? perEntry : 1)) {
        uint32_t mainLength = 0;
        const uint8_t* mainKey = mainReader->expandedEntryKey(position, &mainLength);
        std::vector<uint8_t> mainCopy(mainKey ? mainKey : nullptr,
                                      mainKey ? mainKey + mainLength : nullptr);
        uint32_t pairLength = 0;
        const uint8_t* pairKey =
            mainKey ? pairReader->expandedEntryKey(m_pairState.topPosition, &pairLength) : nullptr;
        if (pairKey && pairLength == mainCopy.size() &&
            std::memcmp(pairKey, mainCopy.data(), pairLength) == 0 && direct)
            *direct = m_pairState.topPosition;
    }
    return true;
}

bool IndexView::evaluateClauseAt(uint32_t n, IndexPosition position) {
    // A clause over a table linked to the query's own lists the main entries
    // that the picked entry names under the linking tag.
    RefPtr<IndexTable> table;
    table.adopt(m_query->clauseTable(n));
    const int32_t tag =
        table && m_query->reader()
            ? table->reader()->subIndexValue(m_query->reader()->headerRecordNumber())
            : -1;
    table.release();
    if (tag >= 0)
        return m_query->loadTagList(n, position, static_cast<uint32_t>(tag));
    return m_query->evaluateClause(n, position);
}

// ---- view state ----

bool IndexView::saveState(ByteStream& stream) {
    std::vector<uint8_t> record;
    if (m_query)
        writeQueryRecord(record);
    else
        writeTableRecord(record);
    if (!stream.writeBytes(static_cast<uint32_t>(record.size()), record.data()))
        return false;
    return stream.ok();
}

void IndexView::writeQueryRecord(std::vector<uint8_t>& out) const {
    out.insert(out.end(), kMagic, kMagic + 4);
    putWord(out, static_cast<uint32_t>(m_currentSource));
    putWord(out, static_cast<uint32_t>(m_sourceStates.size()));
    putWord(out, m_headerTemplate.length());
    putWord(out, m_options);
    for (const SourceState& state : m_sourceStates) {
        putPosition(out, state.topPosition);
        putPosition(out, state.drillPosition);
        putWord(out, static_cast<uint32_t>(state.selectedRow));
        putWord(out, static_cast<uint32_t>(state.typedText.codePage()));
        putWord(out, state.typedText.length());
    }
    putWord(out, static_cast<uint32_t>(m_anchorPosition));
    putUnits(out, m_headerTemplate);
    for (const SourceState& state : m_sourceStates)
        putBytes(out, state.typedText);
    while (out.size() % 4)
        out.push_back(0);
    putWord(out, m_noMatch ? 1 : 0);
}

void IndexView::writeTableRecord(std::vector<uint8_t>& out) const {
    out.insert(out.end(), kMagic, kMagic + 4);
    putWord(out, static_cast<uint32_t>(m_mainState.typedText.codePage()));
    putWord(out, m_mainState.typedText.length());
    putWord(out, static_cast<uint32_t>(m_pairState.typedText.codePage()));
    putWord(out, m_pairState.typedText.length());
    putWord(out, m_headerTemplate.length());
    putWord(out, m_pairHeaderTemplate.length());
    putWord(out, static_cast<uint32_t>(m_currentSource));
    putWord(out, m_options);
    putWord(out, static_cast<uint32_t>(m_mainState.selectedRow));
    putPosition(out, m_mainState.topPosition);
    putWord(out, static_cast<uint32_t>(m_pairState.selectedRow));
    putPosition(out, m_pairState.topPosition);
    putPosition(out, m_pairEntry);
    putWord(out, static_cast<uint32_t>(m_anchorPosition));
    putBytes(out, m_mainState.typedText);
    putBytes(out, m_pairState.typedText);
    putUnits(out, m_headerTemplate);
    putUnits(out, m_pairHeaderTemplate);
    const uint32_t extra = m_extraState.length();
    // The stream's variable-width integer: low groups first, the last byte
    // marked.
    uint32_t v = extra;
    while (v >= 0x80) {
        out.push_back(static_cast<uint8_t>(v & 0x7F));
        v >>= 7;
    }
    out.push_back(static_cast<uint8_t>(v | 0x80));
    putBytes(out, m_extraState);
    while (out.size() % 4)
        out.push_back(0);
    putWord(out, m_noMatch ? 1 : 0);
}

bool IndexView::restoreState(ByteStream& stream) {
    const uint32_t left = stream.remaining();
    std::vector<uint8_t> bytes(left);
    const uint32_t start = stream.readPosition();
    if (left && !stream.read(bytes.data(), left))
        return false;
    IndexRecordReader reader(bytes.data(), bytes.size());
    const bool restored = m_query ? restoreQueryRecord(reader) : restoreTableRecord(reader);
    // What the record took is consumed; a refused record leaves the stream
    // where it was.
    stream.rewind();
    stream.skip(start + (restored ? static_cast<uint32_t>(reader.at()) : 0));
    if (restored)
        afterRestore();
    return restored;
}

bool IndexView::restoreQueryRecord(IndexRecordReader& reader) {
    uint32_t head[5];
    for (uint32_t& word : head)
        if (!reader.word(&word))
            return false;
    const uint32_t n = m_query->countActiveClauses();
    if (std::memcmp(head, kMagic, 4) != 0)
        return false;
    const uint32_t source = head[1];
    const uint32_t count = head[2];
    const uint32_t headerUnits = head[3];
    const uint32_t options = head[4];
    if (count != m_sourceStates.size() || count != n + 1)
        return false;
    if (source > n || (options & ~kKnownOptions) != 0)
        return false;
    struct Fields {
        IndexPosition top, drill;
        int32_t row;
        int32_t codePage;
        uint32_t length;
    };
    std::vector<Fields> fields(count);
    uint64_t textBytes = 0;
    for (Fields& f : fields) {
        uint32_t row = 0, codePage = 0;
        if (!reader.position(&f.top) || !reader.position(&f.drill) || !reader.word(&row) ||
            !reader.word(&codePage) || !reader.word(&f.length))
            return false;
        f.row = static_cast<int32_t>(row);
        f.codePage = static_cast<int32_t>(codePage);
        textBytes += f.length;
    }
    uint32_t anchor = 0;
    if (!reader.word(&anchor))
        return false;
    // Every length must fit what is left, with the padding and the final
    // word, before anything is taken in.
    const uint64_t headerBytes = static_cast<uint64_t>(headerUnits) * 2;
    const uint64_t body = headerBytes + textBytes;
    const uint64_t padded = body + (4 - (reader.at() + body) % 4) % 4;
    if (padded + 4 > reader.left())
        return false;
    const uint8_t* header = reader.take(headerBytes);
    std::vector<const uint8_t*> texts(count);
    for (uint32_t i = 0; i < count; ++i)
        texts[i] = reader.take(fields[i].length);
    reader.align(0);
    uint32_t noMatch = 0;
    if (!reader.word(&noMatch))
        return false;

    m_currentSource = static_cast<int32_t>(source);
    m_options = options;
    m_anchorPosition = static_cast<int32_t>(anchor);
    m_headerTemplate = unitsText(header, headerUnits);
    for (uint32_t i = 0; i < count; ++i) {
        SourceState& state = m_sourceStates[i];
        state.topPosition = fields[i].top;
        state.drillPosition = fields[i].drill;
        state.selectedRow = fields[i].row;
        setTypedBytes(state.typedText, texts[i], fields[i].length, fields[i].codePage);
    }
    m_noMatch = noMatch != 0;
    // The clauses are evaluated again where the reader picked their entries.
    for (uint32_t i = 0; i < n; ++i)
        if (m_sourceStates[i].drillPosition.record >= 0)
            evaluateClauseAt(i, m_sourceStates[i].drillPosition);
    selectSource(m_currentSource);
    if (queryForSource(m_currentSource) == m_query.get()) {
        holdTable(m_currentTable, m_query->table());
        const IndexPosition top =
            m_current->topPosition.record >= 0 ? m_current->topPosition : kFirstEntry;
        m_current->topPosition = m_query->seekPosition(top);
    }
    return true;
}

bool IndexView::restoreTableRecord(IndexRecordReader& reader) {
    if (reader.left() < kTableRecordFixed)
        return false;
    uint32_t w[18];
    for (uint32_t& word : w)
        reader.word(&word);
    if (std::memcmp(w, kMagic, 4) != 0)
        return false;
    const int32_t mainCodePage = static_cast<int32_t>(w[1]);
    const uint32_t mainLength = w[2];
    const int32_t pairCodePage = static_cast<int32_t>(w[3]);
    const uint32_t pairLength = w[4];
    const uint32_t headerUnits = w[5];
    const uint32_t pairHeaderUnits = w[6];
    const uint32_t source = w[7];
    const uint32_t options = w[8];
    if (source > 2 || (options & ~kKnownOptions) != 0)
        return false;
    const uint64_t texts = static_cast<uint64_t>(mainLength) + pairLength +
                           static_cast<uint64_t>(headerUnits) * 2 +
                           static_cast<uint64_t>(pairHeaderUnits) * 2;
    if (texts > reader.left())
        return false;
    const uint8_t* mainText = reader.take(mainLength);
    const uint8_t* pairText = reader.take(pairLength);
    const uint8_t* header = reader.take(static_cast<uint64_t>(headerUnits) * 2);
    const uint8_t* pairHeader = reader.take(static_cast<uint64_t>(pairHeaderUnits) * 2);
    uint32_t extraLength = 0;
    if (!reader.varint(&extraLength) || extraLength > reader.left())
        return false;
    const uint8_t* extra = reader.take(extraLength);
    reader.align(0);
    uint32_t noMatch = 0;
    if (!reader.word(&noMatch))
        return false;

    setTypedBytes(m_mainState.typedText, mainText, mainLength, mainCodePage);
    setTypedBytes(m_pairState.typedText, pairText, pairLength, pairCodePage);
    m_headerTemplate = unitsText(header, headerUnits);
    m_pairHeaderTemplate = unitsText(pairHeader, pairHeaderUnits);
    m_currentSource = static_cast<int32_t>(source);
    m_options = options;
    m_mainState.selectedRow = static_cast<int32_t>(w[9]);
    m_mainState.topPosition = {static_cast<int32_t>(w[10]), static_cast<int32_t>(w[11])};
    m_pairState.selectedRow = static_cast<int32_t>(w[12]);
    m_pairState.topPosition = {static_cast<int32_t>(w[13]), static_cast<int32_t>(w[14])};
    m_pairEntry = {static_cast<int32_t>(w[15]), static_cast<int32_t>(w[16])};
    m_anchorPosition = static_cast<int32_t>(w[17]);
    m_extraState.setBytes(extraLength, extra);
    m_noMatch = noMatch != 0;
    if (m_currentSource == 2 && !m_openedAtEntry && m_pairTable) {
        // The pair list comes back from its main entry; the restored top
        // stays where the reader left it.
        const SourceState pair = m_pairState;
        m_currentSource = 1;
        selectSource(1);
        IndexPosition direct = kNoIndexPosition;
        drillDown(m_pairEntry, true, &direct);
        m_pairState.topPosition = pair.topPosition;
        m_pairState.selectedRow = pair.selectedRow;
        if (direct.record >= 0)
            m_currentSource = 1;
    }
    selectSource(m_currentSource);
    return true;
}
