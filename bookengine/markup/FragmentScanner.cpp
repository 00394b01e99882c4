#include "bookengine/markup/FragmentScanner.h"
#include "bookengine/base/CharProperties.h"

#include "bookengine/markup/HtmlNames.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/reader/BookSource.h"

#include <new>

namespace {

bool isTagOpening(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '/' || c == '!' || c == '?';
}

// How far back a sync point is looked for before whitespace is trusted.
constexpr uint32_t kSyncSearchUnits = 8192;
// Tokens counted from the start when looking for the body start tag.
constexpr int32_t kBodySearchTokens = 100;

const char16_t* const kSkippedNames[] = {
    u"head",   u"script", u"style",    u"reference", u"metadata", u"guide", u"map",
    u"button", u"select", u"textarea", u"label",     u"dc:title", u"video", u"audio",
};

} // namespace

FragmentScanner::FragmentScanner(BookSource* source)
    : m_source(source), m_tokenizer(new (std::nothrow) HtmlTokenizer) {
    for (const char16_t* name : kSkippedNames) {
        const uint16_t id = lookupHtmlName(name, wideTextLength(name));
        if (id != 0)
            m_skippedIds.push_back(id);
    }
    if (!m_source || !m_tokenizer) {
        m_end = 0;
        return;
    }
    m_tokenizer->open(m_source, 0);
    const int32_t length = m_source->textLength();
    m_end = length > 0 ? length : 0;
    findBodyStart();
    m_batchStart = m_batchEnd = m_bodyStart;
}

FragmentScanner::~FragmentScanner() {
    if (m_tokenizer)
        m_tokenizer->close();
    delete m_tokenizer;
}

bool FragmentScanner::isSkippedElement(uint32_t id) const {
    for (uint32_t skipped : m_skippedIds)
        if (skipped == id)
            return true;
    return false;
}

void FragmentScanner::findBodyStart() {
    // Tokens count towards the limit except whitespace, guide references
    // and everything inside metadata, which may come in any number before
    // the body.
    m_bodyStart = 0;
    m_tokenizer->seek(0, false);
    const uint16_t reference = lookupHtmlName(u"reference", 9);
    const uint16_t guide = lookupHtmlName(u"guide", 5);
    const uint16_t metadata = lookupHtmlName(u"metadata", 8);
    bool inMetadata = false;
    for (int32_t counted = 0; counted < kBodySearchTokens;) {
        const int32_t kind = m_tokenizer->nextToken();
        if (kind == kHtmlTokenEnd)
            break;
        if (kind == kHtmlTokenSpace || kind == kHtmlTokenNone)
            continue;
        if (kind != kHtmlTokenTag) {
            if (!inMetadata)
                ++counted;
            continue;
        }
        bool endTag = false;
        const uint32_t id = m_tokenizer->tagKind(&endTag, nullptr);
        if (id == kHtmlBody && !endTag) {
            int32_t position = 0;
            if (m_tokenizer->sourcePosition(&position) && position > 0 && position <= m_end)
                m_bodyStart = position;
            break;
        }
        if (id != 0 && id == metadata)
            inMetadata = !endTag;
        if (!inMetadata && id != reference && id != guide)
            ++counted;
    }
}

// The text just before a position, as 16-bit units with their chunks, so
// that a unit's position can be worked out when it is needed.
struct FragmentScanner::TextWindow {
    struct Piece {
        int32_t chunkStart;  // text position of the chunk's first unit
        uint32_t first;      // index in units of the piece's first unit
        uint32_t chunkIndex; // the same unit's index within its chunk
    };
    std::vector<char16_t> units; // in text order
    std::vector<Piece> pieces;   // in text order
};

bool FragmentScanner::readWindow(int32_t position, uint32_t maxUnits, TextWindow& window) {
    // Chunks are read backwards and put in order afterwards.
    std::vector<std::vector<char16_t>> parts;
    std::vector<std::pair<int32_t, uint32_t>> starts; // chunk start, index in chunk
    uint32_t total = 0;
    int32_t upTo = position;
    while (upTo > m_bodyStart && total < maxUnits) {
        TextChunk chunk;
        if (!m_source->textChunkAt(upTo - 1, &chunk, 0, 0))
            break;
        int32_t index = m_source->runStart(chunk.start, upTo, 0);
        if (index < 0 || chunk.start >= upTo)
            index = 0;
        if (static_cast<uint32_t>(index) > chunk.length)
            index = static_cast<int32_t>(chunk.length);
        uint32_t take = static_cast<uint32_t>(index);
        if (take > maxUnits - total)
            take = maxUnits - total;
        const uint32_t from = static_cast<uint32_t>(index) - take;
        parts.emplace_back(chunk.text + from, chunk.text + index);
        starts.emplace_back(chunk.start, from);
        total += take;
        const int32_t chunkStart = chunk.start;
        m_source->releaseTextChunk(chunk.number);
        if (chunkStart >= upTo)
            break; // a source that does not step back
        upTo = chunkStart;
    }
    window.units.clear();
    window.pieces.clear();
    for (size_t k = parts.size(); k-- > 0;) {
        window.pieces.push_back(
            {starts[k].first, static_cast<uint32_t>(window.units.size()), starts[k].second});
        window.units.insert(window.units.end(), parts[k].begin(), parts[k].end());
    }
    return !window.units.empty();
}

int32_t FragmentScanner::windowPosition(const TextWindow& window, uint32_t index) {
    size_t k = window.pieces.size();
    while (k > 1 && window.pieces[k - 1].first > index)
        --k;
    const TextWindow::Piece& piece = window.pieces[k - 1];
    return m_source->runEnd(piece.chunkStart,
                            static_cast<int32_t>(piece.chunkIndex + (index - piece.first)), 0);
}

namespace {

bool isNameUnit(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
           c == '-' || c == '_';
}

// Whether a "<" at index opens a tag (or a comment, a declaration).
bool opensTag(const std::vector<char16_t>& u, uint32_t index) {
    return index + 1 >= u.size() || isTagOpening(u[index + 1]);
}

} // namespace

uint32_t FragmentScanner::leaveSkippedElement(const TextWindow& window, uint32_t index) const {
    // The nearest markup before the index that opens or closes something
    // whose text is not shown; when it opens it, the index lies inside and
    // reading must start before it. Repeated for an element inside another.
    const std::vector<char16_t>& u = window.units;
    for (uint32_t guard = 0; guard < 8; ++guard) {
        bool moved = false;
        for (uint32_t i = index; i-- > 0;) {
            if (u[i] == '>' && i >= 2 && u[i - 1] == '-' && u[i - 2] == '-')
                return index; // after a comment's end
            if (u[i] != '<' || i + 1 >= u.size())
                continue;
            if (i + 3 < u.size() && u[i + 1] == '!' && u[i + 2] == '-' && u[i + 3] == '-') {
                index = i; // inside a comment
                moved = true;
                break;
            }
            uint32_t n = i + 1;
            const bool closing = u[n] == '/';
            if (closing)
                ++n;
            const uint32_t nameStart = n;
            while (n < u.size() && isNameUnit(u[n]))
                ++n;
            if (n == nameStart)
                continue;
            const uint32_t id = lookupHtmlName(&u[nameStart], n - nameStart);
            if (id == 0 || !isSkippedElement(id))
                continue;
            if (closing)
                return index;
            index = i;
            moved = true;
            break;
        }
        if (!moved)
            return index;
    }
    return index;
}

int32_t FragmentScanner::syncPointBefore(int32_t position) {
    if (position <= m_bodyStart)
        return m_bodyStart;
    TextWindow window;
    if (!readWindow(position, kSyncSearchUnits, window))
        return m_bodyStart;
    const std::vector<char16_t>& u = window.units;
    const uint32_t size = static_cast<uint32_t>(u.size());
    int64_t found = -1;
    int64_t whitespace = -1;
    for (uint32_t i = size; i-- > 0 && found < 0;) {
        const char16_t c = u[i];
        if (c == '<' && opensTag(u, i)) {
            found = i;
        } else if (c == '>') {
            // A ">" ends a tag only when a tag opening comes before any
            // other ">"; one in running text ("x>y") is no place to start.
            for (uint32_t j = i; j-- > 0;) {
                if (u[j] == '>')
                    break;
                if (u[j] == '<') {
                    if (opensTag(u, j))
                        found = i + 1;
                    break;
                }
            }
        } else if (whitespace < 0 && isSpaceChar(c)) {
            whitespace = i + 1;
        }
    }
    if (found < 0) {
        // No markup near the position: whitespace there lies in text (a tag
        // is never that long); without any, read from the body start.
        if (whitespace < 0)
            return m_bodyStart;
        found = whitespace;
    }
    const uint32_t index = leaveSkippedElement(window, static_cast<uint32_t>(found));
    if (index >= size)
        return position;
    const int32_t sync = windowPosition(window, index);
    if (sync < m_bodyStart)
        return m_bodyStart;
    return sync > position ? position : sync;
}

// Reads the source's text forwards one unit at a time, keeping one chunk.
class FragmentScanner::UnitReader {
public:
    UnitReader(BookSource* source, int32_t position) : m_source(source), m_position(position) {}
    ~UnitReader() { release(); }
    UnitReader(const UnitReader&) = delete;
    UnitReader& operator=(const UnitReader&) = delete;

    int32_t position() const { return m_position; }
    // The unit at the position, -1 at the end of the text.
    int32_t peek(uint32_t ahead = 0) {
        if (!load())
            return -1;
        const uint64_t at = static_cast<uint64_t>(m_index) + ahead;
        if (at < m_chunk.length)
            return m_chunk.text[at];
        // Past this chunk: look in the next one.
        const int32_t following =
            m_source->runEnd(m_chunk.start, static_cast<int32_t>(m_chunk.length), 0);
        TextChunk other;
        if (following <= m_chunk.start || !m_source->textChunkAt(following, &other, 0, 0))
            return -1;
        const uint64_t index = at - m_chunk.length;
        const int32_t unit = index < other.length ? other.text[index] : -1;
        m_source->releaseTextChunk(other.number);
        return unit;
    }
    void advance() {
        if (!load())
            return;
        ++m_index;
        m_position = m_source->runEnd(m_chunk.start, static_cast<int32_t>(m_index), 0);
        if (m_index >= m_chunk.length)
            release();
    }

private:
    bool load() {
        if (m_held)
            return true;
        if (m_position < 0 || !m_source->textChunkAt(m_position, &m_chunk, 0, 0))
            return false;
        m_held = true;
        const int32_t index = m_source->runStart(m_chunk.start, m_position, 0);
        m_index = index > 0 ? static_cast<uint32_t>(index) : 0;
        if (m_index >= m_chunk.length) {
            release();
            return false;
        }
        return true;
    }
    void release() {
        if (m_held)
            m_source->releaseTextChunk(m_chunk.number);
        m_held = false;
    }

    BookSource* m_source;
    int32_t m_position;
    TextChunk m_chunk;
    bool m_held = false;
    uint32_t m_index = 0;
};

int32_t FragmentScanner::textStart(int32_t before, int32_t after, uint32_t units) {
    // Usually the text began where the token did.
    if (m_source->runStart(before, after, 0) == static_cast<int32_t>(units))
        return before;
    // The tokenizer passes over comments, declarations, processing
    // instructions and "<" constructs that name no tag on its way to the
    // text; the text starts behind the last of them.
    UnitReader reader(m_source, before);
    auto skipPast = [&reader, after](const char16_t* end, uint32_t length) {
        while (reader.position() < after) {
            uint32_t k = 0;
            while (k < length && reader.peek(k) == end[k])
                ++k;
            if (k == length) {
                for (k = 0; k < length; ++k)
                    reader.advance();
                return;
            }
            if (reader.peek() < 0)
                return;
            reader.advance();
        }
    };
    for (uint32_t guard = 0; guard < 1024 && reader.position() < after; ++guard) {
        if (reader.peek() != '<')
            break;
        const int32_t next = reader.peek(1);
        if (next == '!' && reader.peek(2) == '-' && reader.peek(3) == '-') {
            for (int k = 0; k < 4; ++k)
                reader.advance();
            skipPast(u"-->", 3);
            continue;
        }
        if (next == '!' && reader.peek(2) == '[') {
            skipPast(u"]]>", 3);
            continue;
        }
        if (next == '!' || next == '?') {
            skipPast(u">", 1);
            continue;
        }
        // "<" with a name that is no tag name, or with no name.
        skipPast(u">", 1);
    }
    const int32_t start = reader.position();
    return start >= before && start < after ? start : before;
}

void FragmentScanner::collect(int32_t from, int32_t minStart, int32_t limit, bool strict,
                              std::vector<TextFragment>& out, int32_t* next) {
    *next = m_end;
    if (!m_tokenizer || !m_source || from >= m_end)
        return;
    m_tokenizer->seek(from, true);
    TextFragment building;
    uint32_t skipping = 0; // the element being skipped, 0 for none
    uint32_t depth = 0;
    auto finish = [&]() {
        if (building.text.isEmpty())
            return;
        // A strict limit holds for where the text starts, which may lie
        // past where its token did.
        if (building.start >= minStart && (!strict || building.start < limit))
            out.push_back(building);
        building = TextFragment();
    };
    for (;;) {
        int32_t before = 0;
        if (!m_tokenizer->sourcePosition(&before))
            break;
        const int32_t kind = m_tokenizer->nextToken();
        if (kind == kHtmlTokenEnd)
            break;
        if (kind == kHtmlTokenTag) {
            bool endTag = false;
            bool emptyTag = false;
            const uint32_t id = m_tokenizer->tagKind(&endTag, &emptyTag);
            if (skipping != 0) {
                if (id == skipping) {
                    if (endTag) {
                        if (depth == 0)
                            skipping = 0;
                        else
                            --depth;
                    } else if (!emptyTag) {
                        ++depth;
                    }
                } else if (skipping == kHtmlHead && id == kHtmlBody && !endTag) {
                    skipping = 0; // a body ends a head left open
                }
            } else if (!endTag && !emptyTag && isSkippedElement(id)) {
                skipping = id;
                depth = 0;
            }
            finish();
            continue;
        }
        if (kind == kHtmlTokenSpace) {
            finish();
            continue;
        }
        if (kind != kHtmlTokenText && kind != kHtmlTokenBreakText)
            continue;
        if (skipping != 0)
            continue;
        if (building.text.isEmpty()) {
            const bool beyond = before >= limit && (strict || !out.empty());
            if (beyond && before >= minStart) {
                *next = before;
                return;
            }
        }
        int32_t after = before;
        if (!m_tokenizer->sourcePosition(&after) || after <= before)
            after = before + 1;
        // Markup that shows nothing (a comment, a declaration) cuts the text
        // as a tag does.
        const int32_t start = textStart(before, after, m_tokenizer->tokenText().length());
        if (start != before)
            finish();
        if (building.text.isEmpty())
            building.start = start;
        building.text.append(m_tokenizer->tokenText());
        building.end = after - 1;
    }
    finish();
}

void FragmentScanner::seek(int32_t position) {
    m_fragments.clear();
    if (position < m_bodyStart)
        position = m_bodyStart;
    if (position > m_end)
        position = m_end;
    int32_t first = m_end;
    if (position < m_end) {
        // Where the first fragment at or after the position starts.
        std::vector<TextFragment> probe;
        int32_t next = m_end;
        collect(syncPointBefore(position), position, position, false, probe, &next);
        if (!probe.empty())
            first = probe.front().start;
    }
    m_batchStart = m_batchEnd = first;
}

bool FragmentScanner::nextBatch() {
    if (m_batchEnd >= m_end)
        return false;
    std::vector<TextFragment> batch;
    int32_t next = m_end;
    const int64_t limit = static_cast<int64_t>(m_batchEnd) + kBatchSpan;
    collect(m_batchEnd, m_batchEnd, limit > INT32_MAX ? INT32_MAX : static_cast<int32_t>(limit),
            false, batch, &next);
    if (batch.empty()) {
        m_batchEnd = m_end; // nothing follows the batch
        return false;
    }
    m_batchStart = m_batchEnd;
    m_batchEnd = next;
    m_fragments.swap(batch);
    return true;
}

bool FragmentScanner::previousBatch() {
    const int32_t limit = m_batchStart;
    int32_t from = limit;
    // A stretch found empty is not read again: no fragment crosses a sync
    // point, so the next try only needs to reach the last one.
    int32_t upTo = limit;
    while (from > m_bodyStart) {
        from = from - m_bodyStart > kBatchSpan ? from - kBatchSpan : m_bodyStart;
        const int32_t sync = syncPointBefore(from);
        std::vector<TextFragment> batch;
        int32_t next = m_end;
        collect(sync, sync, upTo, true, batch, &next);
        if (!batch.empty()) {
            // Batches begin at a fragment, where reading can always start.
            m_batchStart = batch.front().start;
            m_batchEnd = limit;
            m_fragments.swap(batch);
            return true;
        }
        from = upTo = sync;
    }
    m_batchStart = m_bodyStart; // nothing precedes the batch
    return false;
}
