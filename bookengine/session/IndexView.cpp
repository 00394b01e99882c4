// The index view's object, its sources and their states, the two address
// forms and the "INDX" view-state record.

#include "bookengine/session/IndexView.h"

#include "bookengine/base/ByteStream.h"
#include "bookengine/base/OebUrl.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/layout/KeyCode.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/vela/IndexTagReader.h"

#include <cstring>

namespace {

// Walks by entry number start from this position, and a restored query list falls back to it when
// its saved top has a negative record, which stands for no position.
constexpr IndexPosition kFirstEntry{1, 0};
constexpr uint8_t kMagic[4] = {'I', 'N', 'D', 'X'};

// EncodedString takes a byte count, hence two bytes for each unit, with 65002 as the code page for
// UTF-16.
void setWideTypedText(EncodedString& text, const WideString& wide) {
    text.setText(reinterpret_cast<const uint8_t*>(wide.data()), wide.length() * 2, 65002);
}

// Whether the text starts with the word (unit by unit).
bool beginsWith(const WideString& text, const char16_t* word) {
    // The length test comes first so that the memory compare stays inside the text. The match is
    // exact, so a word in other letter case is not recognised.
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
    // The bound is inclusive so that a text ending in "&" still gives an empty last field: for
    // "pwsindex&" start and length are both 9, and one empty field is added.
    while (start <= length && fields.size() < limit) {
        uint32_t end = text.indexOf('&', start);
        // A missing "&" comes back as an index beyond the text and is cut to its end. With rest
        // set the last allowed field swallows further separators: with a limit of 5, "1&2&3&4&a&b"
        // ends in the field "a&b".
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
// Only the units are written, low byte first. Their count has to stand in an earlier word of the
// record, or the reader cannot tell where the text ends.
void putUnits(std::vector<uint8_t>& out, const WideString& text) {
    for (uint32_t i = 0; i < text.length(); ++i) {
        out.push_back(static_cast<uint8_t>(text.data()[i]));
        out.push_back(static_cast<uint8_t>(text.data()[i] >> 8));
    }
}
void putBytes(std::vector<uint8_t>& out, const EncodedString& text) {
    out.insert(out.end(), text.data(), text.data() + text.length());
}

// The caller must have made sure that 2 * units bytes are there. Units are put together from
// single bytes, so the text may start at an odd offset in the record.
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
    // The bytes are borrowed, and take() hands out pointers into them, so the buffer must outlive
    // both the reader and those pointers.
    IndexRecordReader(const uint8_t* data, uint64_t size) : m_data(data), m_size(size) {}
    // The subtraction cannot wrap, because each method that moves m_at first checks or limits the
    // step against what is left.
    uint64_t left() const { return m_size - m_at; }
    // When fewer than four bytes are left, neither the output nor the read position changes.
    bool word(uint32_t* out) {
        if (left() < 4)
            return false;
        *out = readUInt32LE(m_data + m_at);
        m_at += 4;
        return true;
    }
    // Signed values travel as unsigned words, so -1 is stored as 0xFFFFFFFF and the casts bring it
    // back. The output is set only when both words were read.
    bool position(IndexPosition* out) {
        uint32_t a = 0, b = 0;
        if (!word(&a) || !word(&b))
            return false;
        out->record = static_cast<int32_t>(a);
        out->entry = static_cast<int32_t>(b);
        return true;
    }
    // Comparing n with what is left, rather than adding it to m_at, keeps a huge length from
    // wrapping around the test.
    const uint8_t* take(uint64_t n) {
        if (left() < n)
            return nullptr;
        const uint8_t* p = m_data + m_at;
        m_at += n;
        return p;
    }
    // Seven bits a byte, low group first, and the high bit marks the last byte rather than a
    // continuation. 300 is stored as 2C 82: 0x2C plus 2 << 7.
    bool varint(uint32_t* out) {
        uint32_t value = 0;
        for (int i = 0; i < 5; ++i) {
            if (left() < 1)
                return false;
            const uint8_t b = m_data[m_at++];
            // Four bytes have already given 28 bits, so the fifth may add only four more; a larger
            // group would not fit into 32 bits.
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
    // Skips to the next multiple of four counted from base: 10 bytes used skip 2, 12 skip none. At
    // the end of the data it stops short, and a word read after that fails.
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
    // Starting from defaults means that fields the address leaves out do not keep values from an
    // earlier parse.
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
    // The separator must follow the word directly, so "pwsindexes&1" is refused although it begins
    // with the right word.
    if (amp != head.length())
        return false;
    const std::vector<WideString> fields = splitFields(address, amp + 1, 5, true);
    // The first four fields are numbers by place. The fifth has no number slot; it can only supply
    // the text, and may itself contain "&".
    int32_t* numbers[4] = {&out.mainTable, &out.pairTable, &out.pairTag, &out.entry};
    bool numeric[5] = {false, false, false, false, false};
    // From the last field to the first, so that the first field that is not
    // a number is the text that stays.
    for (size_t i = fields.size(); i-- > 0;) {
        // For "pwsindex&3&word" the second field is seen first and becomes the text, then 3
        // becomes the main table. If several fields are not numbers, the leftmost one overwrites
        // the others.
        int32_t value = -1;
        numeric[i] = decimalField(fields[i], &value);
        if (i < 4 && numeric[i])
            *numbers[i] = value;
        else if (!numeric[i])
            out.text = fields[i];
    }
    // Fields without a main table number name no index, so the address is refused.
    if (!numeric[0])
        return false;
    // A pair table is of use only with the tag that links to it: "pwsindex&3&4" is refused, while
    // "pwsindex&3&4&5" passes.
    if (fields.size() > 1 && numeric[1] && !(fields.size() > 2 && numeric[2]))
        return false;
    return true;
}

// Only the query and the name are emptied here. The query number and the matches flag keep what
// the caller put in them when their field is absent or not a number.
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
    // The name comes last and takes the rest, so it may contain "&". An "&" inside the query has
    // to be URL-encoded, since the text is split before it is decoded.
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
      m_window(window), m_liveSession(session, session ? &session->weakRefs() : nullptr),
      m_rows(4) {
    createParts();
}

// The search is remembered first because it reads the current source and its tables, which are
// released further down. The pair tag reader was made from a table's reader, so it is dropped
// before the sources go.
IndexView::~IndexView() {
    rememberSearch();
    if (m_shown)
        setShown(false);
    m_sources.dropPairTagReader();
    m_sources.release();
    m_panels.destroy();
}

// Does nothing without a host, settings, a current source or typed text, so an empty search is
// never handed to the settings.
void IndexView::rememberSearch() {
    ReaderSettings* settings = m_host ? m_host->settings() : nullptr;
    if (!settings || !m_sources.current() || m_sources.current()->typedText.isEmpty())
        return;
    WideString text;
    typedWide(text);
    IndexTable* table = m_sources.currentTable() ? m_sources.currentTable() : m_sources.mainTable();
    // Only the low ten bits of the table's language are kept, so 0x0409 is remembered as 0x0009.
    // Without a table the language is 0.
    settings->rememberSearch(text, m_options & kInputModeMask,
                             table ? static_cast<uint16_t>(table->language() & 0x3FF) : 0);
}

// -1 means that no source is current.
int32_t IndexView::selectedRow() const {
    return m_sources.current() ? m_sources.current()->selectedRow : -1;
}

ReadingSession* IndexView::liveSession() const {
    return m_liveSession.get();
}

// ---- sources ----

void IndexView::openIndexPairAt(uint32_t pairTag, IndexTable* mainTable, IndexTable* pairTable,
                                int32_t entryNumber) {
    // This mark changes later calls: setSourceText then fills the pair list's typed text, and
    // restoreTableRecord no longer rebuilds the pair list from a main entry.
    m_sources.markOpenedAtEntry();
    setIndexPair(mainTable, pairTable, pairTag);
    if (!m_sources.mainTable())
        return;
    IndexReader* reader = m_sources.mainTable()->reader();
    IndexPosition position = kNoIndexPosition;
    // -2 asks for the place past the end and other negative numbers for no position. 0 is the
    // first entry, and 5 is five steps after it; a walk that fails ends past the end too.
    if (entryNumber == -2) {
        position = kIndexPastEnd;
    } else if (entryNumber >= 0) {
        position = kFirstEntry;
        if (entryNumber > 0 && reader->moveBy(entryNumber, position) != 0)
            position = kIndexPastEnd;
    }
    IndexPosition direct = kNoIndexPosition;
    drillDown(position, true, &direct);
    // drillDown has just set the top of the pair list to the first referenced entry. Resetting
    // afterwards makes the list open at its beginning instead, so the order of these calls
    // matters.
    m_sources.resetPairState();
    m_sources.pairState().topPosition = kFirstEntry;
}

void IndexView::setQueryResult(QueryResult* result, const WideString& headerTemplate,
                               const WideString& queryText) {
    // Both texts are kept even when the sources do not take the result; only the selection and the
    // state reset depend on that.
    m_headerTemplate = headerTemplate;
    m_queryText = queryText;
    if (!m_sources.setQuery(result))
        return;
    m_sources.select(m_sources.currentSource());
    resetSourceState();
}

// An empty name is ignored and leaves both earlier names in force. The name "words" gives the
// global name "words(__global_recordset)".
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
    setWideTypedText(m_sources.openedAtEntry() ? m_sources.pairState().typedText
                                               : m_sources.mainState().typedText,
                     text);
    // A view on screen searches again at once through the same key handling as a user's key. A
    // hidden view just holds the text.
    if (m_shown)
        handleKeyEvent(KeyCode::kSearchAgain, 0, KeyEvent::kNoCommand);
}

// The no-match flag follows from the reset itself; with no current source it keeps its old value.
void IndexView::resetSourceState() {
    if (m_sources.current())
        m_noMatch = m_sources.resetCurrent();
}

// Moves from the current source to the next one for the chosen entry. False means that no move was
// made; true also covers an entry without references, which leads to an empty pair list. The
// direct position is filled only for a pair of tables, not for a query.
bool IndexView::drillDown(IndexPosition position, bool noLayout, IndexPosition* direct) {
    if (direct)
        *direct = kNoIndexPosition;
    if (m_sources.query()) {
        // The last source has no further one to open, so the position is not used.
        if ((m_sources.queryStateCount() == 0) || m_sources.isLastSource(m_sources.currentSource()))
            return false;
        // The entry is noted in the state of the source being left, before the selection moves on.
        // That position is saved with the view, and restoring evaluates the clause from it again.
        m_sources.evaluateClauseAt(static_cast<uint32_t>(m_sources.currentSource()), position);
        m_sources.current()->drillPosition = position;
        m_sources.setCurrentSource(m_sources.currentSource() + 1);
        m_sources.select(m_sources.currentSource());
        return true;
    }
    if (!m_sources.pairTable() || !m_sources.currentTable())
        return false;
    IndexReader* mainReader = m_sources.currentTable()->reader();
    m_sources.makePairTagReader(*mainReader);
    // readTagTable, setEntry and findTag report success as zero, so a nonzero result counts as
    // failure here and below.
    if (m_sources.pairTagReader()->readTagTable() || !m_sources.pairTagReader()->isValid())
        return false;
    std::vector<uint32_t> values;
    const bool hasValues = !m_sources.pairTagReader()->setEntry(position) &&
                           tagValues(*m_sources.pairTagReader(), m_sources.pairTag(), values) &&
                           !values.empty();
    // The pair list becomes current even with nothing to show, and m_noMatch records why. The pair
    // entry from an earlier drill is left as it was.
    if (!hasValues) {
        m_noMatch = true;
        m_sources.setCurrentSource(2);
        m_sources.select(2);
        if (!noLayout)
            layout(m_sources.currentSource());
        return true;
    }
    m_noMatch = false;
    // The main entry is kept because the saved record holds it, and restoreTableRecord drills from
    // it again to rebuild the pair list.
    m_sources.setPairEntry(position);
    m_sources.setCurrentSource(2);
    m_sources.select(2);
    if (!noLayout)
        layout(m_sources.currentSource());
    IndexReader* pairReader = m_sources.pairTable()->reader();
    // The values are entry numbers in the pair table; the first one is turned into a position and
    // becomes the top of the list.
    m_sources.pairState().topPosition = pairReader->positionOf(static_cast<int32_t>(values[0]));
    // A single reference whose key is the main entry's own is a direct target.
    uint32_t valueLength = 0;
    uint32_t perEntry = 1;
    m_sources.pairTagReader()->setEntry(position);
    // The move has already been made, so a failure here only means that no direct target is
    // reported.
    if (m_sources.pairTagReader()->findTag(m_sources.pairTag(), &valueLength, &perEntry))
        return true;
    // The count must be one single group of values, with a group size of 0 taken as 1. With a
    // group size of 1, one value goes on to the key comparison, while two leave the choice to the
    // list.
    if (valueLength < 5 && values.size() == (perEntry ? perEntry : 1)) {
        uint32_t mainLength = 0;
        const uint8_t* mainKey = mainReader->expandedEntryKey(position, &mainLength);
        // The copy keeps the main key's bytes while the second key is expanded. Without a main key
        // the copy is empty and the pair key is not asked for, so no direct target results.
        std::vector<uint8_t> mainCopy(mainKey ? mainKey : nullptr,
                                      mainKey ? mainKey + mainLength : nullptr);
        uint32_t pairLength = 0;
        const uint8_t* pairKey =
            mainKey ? pairReader->expandedEntryKey(m_sources.pairState().topPosition, &pairLength)
                    : nullptr;
        if (pairKey && pairLength == mainCopy.size() &&
            std::memcmp(pairKey, mainCopy.data(), pairLength) == 0 && direct)
            *direct = m_sources.pairState().topPosition;
    }
    return true;
}

// ---- view state ----

bool IndexView::saveState(ByteStream& stream) {
    // The record is built apart from the stream so that its padding counts from its own start.
    // Nothing in it tells the two layouts apart; it must be restored with the same kind of source,
    // query or tables, as it was saved with.
    std::vector<uint8_t> record;
    if (m_sources.query())
        writeQueryRecord(record);
    else
        writeTableRecord(record);
    if (!stream.writeBytes(static_cast<uint32_t>(record.size()), record.data()))
        return false;
    return stream.ok();
}

// Five head words, seven words for each state and the anchor come before any text, so two states
// put the header template at byte 80 (20 + 56 + 4). restoreQueryRecord reads in this same order,
// and both must change together.
void IndexView::writeQueryRecord(std::vector<uint8_t>& out) const {
    out.insert(out.end(), kMagic, kMagic + 4);
    putWord(out, static_cast<uint32_t>(m_sources.currentSource()));
    putWord(out, static_cast<uint32_t>(m_sources.queryStateCount()));
    putWord(out, m_headerTemplate.length());
    putWord(out, m_options);
    for (uint32_t i = 0; i < m_sources.queryStateCount(); ++i) {
        const SourceState& state = m_sources.queryState(i);
        putPosition(out, state.topPosition);
        putPosition(out, state.drillPosition);
        putWord(out, static_cast<uint32_t>(state.selectedRow));
        putWord(out, static_cast<uint32_t>(state.typedText.codePage()));
        putWord(out, state.typedText.length());
    }
    putWord(out, static_cast<uint32_t>(m_anchorPosition));
    putUnits(out, m_headerTemplate);
    // The texts follow in a second loop, so that a reader knows all their lengths before it takes
    // the first one.
    for (uint32_t i = 0; i < m_sources.queryStateCount(); ++i)
        putBytes(out, m_sources.queryState(i).typedText);
    while (out.size() % 4)
        out.push_back(0);
    putWord(out, m_noMatch ? 1 : 0);
}

// Eighteen words, 72 bytes, come first and are read back by index in restoreTableRecord. A word
// added or moved here shifts those indexes.
void IndexView::writeTableRecord(std::vector<uint8_t>& out) const {
    out.insert(out.end(), kMagic, kMagic + 4);
    putWord(out, static_cast<uint32_t>(m_sources.mainState().typedText.codePage()));
    putWord(out, m_sources.mainState().typedText.length());
    putWord(out, static_cast<uint32_t>(m_sources.pairState().typedText.codePage()));
    putWord(out, m_sources.pairState().typedText.length());
    putWord(out, m_headerTemplate.length());
    putWord(out, m_pairHeaderTemplate.length());
    putWord(out, static_cast<uint32_t>(m_sources.currentSource()));
    putWord(out, m_options);
    putWord(out, static_cast<uint32_t>(m_sources.mainState().selectedRow));
    putPosition(out, m_sources.mainState().topPosition);
    putWord(out, static_cast<uint32_t>(m_sources.pairState().selectedRow));
    putPosition(out, m_sources.pairState().topPosition);
    putPosition(out, m_sources.pairEntry());
    putWord(out, static_cast<uint32_t>(m_anchorPosition));
    putBytes(out, m_sources.mainState().typedText);
    putBytes(out, m_sources.pairState().typedText);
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
    // Zero bytes bring the record to a multiple of four, which the reader skips with align(0)
    // before the last word.
    while (out.size() % 4)
        out.push_back(0);
    putWord(out, m_noMatch ? 1 : 0);
}

bool IndexView::restoreState(ByteStream& stream) {
    const uint32_t left = stream.remaining();
    // The record carries no total length, so all that remains of the stream is read and the parser
    // finds out how much belongs to it.
    std::vector<uint8_t> bytes(left);
    const uint32_t start = stream.readPosition();
    if (left && !stream.read(bytes.data(), left))
        return false;
    IndexRecordReader reader(bytes.data(), bytes.size());
    const bool restored =
        m_sources.query() ? restoreQueryRecord(reader) : restoreTableRecord(reader);
    // What the record took is consumed; a refused record leaves the stream
    // where it was.
    stream.rewind();
    // With a start of 8 and a record of 100 bytes the stream goes on at 108; after a refusal it is
    // at 8 again, ready for another attempt.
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
    // There is one source for each active clause and one more for the query's own result, hence n
    // + 1 states, with n as the highest source number.
    const uint32_t n = m_sources.query()->countActiveClauses();
    if (std::memcmp(head, kMagic, 4) != 0)
        return false;
    const uint32_t source = head[1];
    const uint32_t count = head[2];
    const uint32_t headerUnits = head[3];
    const uint32_t options = head[4];
    // A record saved for a query with another number of clauses does not fit these states and is
    // refused.
    if (count != m_sources.queryStateCount() || count != n + 1)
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
    // The sum is 64 bits wide, since several 32-bit lengths could wrap a smaller one and pass the
    // size check.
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
    // Padding depends on the offset in the record, not on the body alone. At byte 80 with a body
    // of 10 bytes, 90 needs 2 more, so 12 bytes and the final word make 16 that must be left.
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

    // All checks are done by now. Nothing below refuses the record, so a refusal leaves the view's
    // state untouched.
    m_sources.setCurrentSource(static_cast<int32_t>(source));
    m_options = options;
    m_anchorPosition = static_cast<int32_t>(anchor);
    m_headerTemplate = unitsText(header, headerUnits);
    for (uint32_t i = 0; i < count; ++i) {
        SourceState& state = m_sources.queryState(i);
        state.topPosition = fields[i].top;
        state.drillPosition = fields[i].drill;
        state.selectedRow = fields[i].row;
        setTypedBytes(state.typedText, texts[i], fields[i].length, fields[i].codePage);
    }
    m_noMatch = noMatch != 0;
    // The clauses are evaluated again where the reader picked their entries.
    for (uint32_t i = 0; i < n; ++i)
        if (m_sources.queryState(i).drillPosition.record >= 0)
            m_sources.evaluateClauseAt(i, m_sources.queryState(i).drillPosition);
    m_sources.select(m_sources.currentSource());
    // Only the source that shows the query's own result needs its table held and its top sought
    // through the query; the saved top serves as the starting point of that search.
    if (m_sources.queryForSource(m_sources.currentSource()) == m_sources.query()) {
        m_sources.holdCurrentTable(m_sources.query()->table());
        const IndexPosition top = m_sources.current()->topPosition.record >= 0
                                      ? m_sources.current()->topPosition
                                      : kFirstEntry;
        m_sources.current()->topPosition = m_sources.query()->seekPosition(top);
    }
    return true;
}

bool IndexView::restoreTableRecord(IndexRecordReader& reader) {
    // The eighteen reads below are not tested one by one, so kTableRecordFixed must cover at least
    // their 72 bytes.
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
    // 2 is the pair list and 1 the main list it is opened from. Option bits that are not known
    // here refuse the whole record.
    if (source > 2 || (options & ~kKnownOptions) != 0)
        return false;
    // Widening before adding and doubling keeps large lengths from wrapping. The check covers the
    // four take() calls below, whose results are not tested.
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

    // From here on the view is changed, and no later step refuses the record.
    setTypedBytes(m_sources.mainState().typedText, mainText, mainLength, mainCodePage);
    setTypedBytes(m_sources.pairState().typedText, pairText, pairLength, pairCodePage);
    m_headerTemplate = unitsText(header, headerUnits);
    m_pairHeaderTemplate = unitsText(pairHeader, pairHeaderUnits);
    m_sources.setCurrentSource(static_cast<int32_t>(source));
    m_options = options;
    m_sources.mainState().selectedRow = static_cast<int32_t>(w[9]);
    m_sources.mainState().topPosition = {static_cast<int32_t>(w[10]), static_cast<int32_t>(w[11])};
    m_sources.pairState().selectedRow = static_cast<int32_t>(w[12]);
    m_sources.pairState().topPosition = {static_cast<int32_t>(w[13]), static_cast<int32_t>(w[14])};
    m_sources.setPairEntry({static_cast<int32_t>(w[15]), static_cast<int32_t>(w[16])});
    m_anchorPosition = static_cast<int32_t>(w[17]);
    m_extraState.setBytes(extraLength, extra);
    m_noMatch = noMatch != 0;
    if (m_sources.currentSource() == 2 && !m_sources.openedAtEntry() && m_sources.pairTable()) {
        // The pair list comes back from its main entry; the restored top
        // stays where the reader left it.
        const SourceState pair = m_sources.pairState();
        // drillDown takes the current table as the main one, so the main list has to be current
        // before it is called. It also overwrites the top of the pair list, which is why the state
        // was copied first.
        m_sources.setCurrentSource(1);
        m_sources.select(1);
        IndexPosition direct = kNoIndexPosition;
        drillDown(m_sources.pairEntry(), true, &direct);
        m_sources.pairState().topPosition = pair.topPosition;
        m_sources.pairState().selectedRow = pair.selectedRow;
        // The drill found a single reference with the main entry's own key, so the view comes back
        // on the main list instead of the pair list.
        if (direct.record >= 0)
            m_sources.setCurrentSource(1);
    }
    // The source number may have been changed by the drill or by the line above, so the selection
    // is brought in line with it last.
    m_sources.select(m_sources.currentSource());
    return true;
}
