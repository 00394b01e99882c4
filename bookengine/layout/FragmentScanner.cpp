/*
 * Cuts a book's text into words by running the HTML tokenizer over stretches of it, forwards or
 * backwards. The reading itself is done in collect, which drops skipped elements and reports where
 * it stopped; seek, nextBatch and previousBatch differ in the range and stopping rule they pass.
 * The current batch is described by m_batchStart and m_batchEnd, and each move starts from one of
 * these. Going forward resumes at a known fragment start, while seeking and going back first need
 * syncPointBefore to find a place where tokenizing can begin. The tokenizer is shared by all of
 * this and is repositioned before each read.
 */
#include "bookengine/layout/FragmentScanner.h"

#include "bookengine/layout/HtmlNames.h"
#include "bookengine/layout/HtmlTokenizer.h"
#include "bookengine/vela/BookSource.h"

#include <new>

namespace {

bool isSpaceUnit(char16_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
// Characters that make a preceding "<" count as the start of a tag, an end tag, a declaration or a
// processing instruction.
bool isTagOpening(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '/' || c == '!' || c == '?';
}

// How far back a sync point is looked for before whitespace is trusted.
constexpr int32_t kSyncSearchUnits = 8192;
// Tokens read from the start when looking for the body start tag.
constexpr int32_t kBodySearchTokens = 200;

const char16_t* const kSkippedNames[] = {
    u"head", u"script", u"style", u"reference", u"metadata", u"guide", u"map", u"button",
    u"select", u"textarea", u"label", u"dc:title", u"video", u"audio",
};

uint32_t unitCount(const char16_t* text) {
    uint32_t n = 0;
    while (text[n])
        ++n;
    return n;
}

} // namespace

FragmentScanner::FragmentScanner(BookSource* source)
    : m_source(source), m_tokenizer(new (std::nothrow) HtmlTokenizer) {
    // Names are resolved to ids once, so that collect compares numbers. A name the table doesn't
    // know yields 0 and is left out, as 0 means "not skipping" in collect.
    for (const char16_t* name : kSkippedNames) {
        const uint16_t id = lookupHtmlName(name, unitCount(name));
        if (id != 0)
            m_skippedIds.push_back(id);
    }
    if (!m_source || !m_tokenizer) {
        // With an end of 0 the scanner acts as an empty text: seek and both batch calls return
        // before touching the source or the tokenizer.
        m_end = 0;
        return;
    }
    m_tokenizer->open(m_source, 0);
    const int32_t length = m_source->textLength();
    m_end = length > 0 ? length : 0;
    // Needs m_end to be set already, because a body position past the end is refused.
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

// Leaves the start at 0 when no body start tag turns up within the token limit, or when its
// position is unusable. The position is read after the tag token, so it lies just behind the tag.
void FragmentScanner::findBodyStart() {
    m_bodyStart = 0;
    m_tokenizer->seek(0, false);
    for (int32_t n = 0; n < kBodySearchTokens; ++n) {
        const int32_t kind = m_tokenizer->nextToken();
        if (kind == kHtmlTokenEnd)
            break;
        if (kind != kHtmlTokenTag)
            continue;
        bool endTag = false;
        if (m_tokenizer->tagKind(&endTag, nullptr) == kHtmlBody && !endTag) {
            int32_t position = 0;
            if (m_tokenizer->sourcePosition(&position) && position > 0 && position <= m_end)
                m_bodyStart = position;
            break;
        }
    }
}

int32_t FragmentScanner::syncPointBefore(int32_t position) {
    if (position <= m_bodyStart)
        return m_bodyStart;
    int32_t upTo = position;
    // The first whitespace met going backwards, hence the nearest to the position; used only if no
    // markup is found within the search limit.
    int32_t whitespace = -1;
    int32_t scanned = 0;
    while (upTo > m_bodyStart && scanned < kSyncSearchUnits) {
        TextChunk chunk;
        // Asks for the chunk holding the unit before upTo, so the search moves on to the preceding
        // chunk each time round.
        if (!m_source->textChunkAt(upTo - 1, &chunk, 0, 0))
            break;
        // From here two scales are in play: runStart gives an index into the chunk's characters,
        // while runEnd turns such an index back into a text position. The two differ for
        // multi-byte text.
        int32_t index = m_source->runStart(chunk.start, upTo, 0);
        if (index < 0 || chunk.start >= upTo)
            index = 0;
        if (static_cast<uint32_t>(index) > chunk.length)
            index = static_cast<int32_t>(chunk.length);
        int32_t found = -1;
        for (int32_t i = index - 1; i >= 0 && scanned < kSyncSearchUnits; --i, ++scanned) {
            const char16_t c = chunk.text[i];
            // Only a "<" that opens a tag: one in running text ("1 < 2")
            // is no place to start.
            const char16_t after =
                static_cast<uint32_t>(i) + 1 < chunk.length ? chunk.text[i + 1] : u'a';
            if (c == '<' && isTagOpening(after)) {
                found = m_source->runEnd(chunk.start, i, 0);
                break;
            }
            // Reading can start right after a tag. In single-byte "ab<p>cd" with position 6, the
            // scan meets ">" at 4 and the answer is 5.
            if (c == '>') {
                found = m_source->runEnd(chunk.start, i + 1, 0);
                break;
            }
            if (whitespace < 0 && isSpaceUnit(c))
                whitespace = m_source->runEnd(chunk.start, i + 1, 0);
        }
        const int32_t chunkStart = chunk.start;
        // Released on the way out of the inner loop, before any return, so no chunk stays held.
        m_source->releaseTextChunk(chunk.number);
        // The result is kept between the body start and the requested position; previousBatch
        // relies on it never lying beyond the position.
        if (found >= 0)
            return found < m_bodyStart ? m_bodyStart : (found > position ? position : found);
        if (chunkStart >= upTo)
            break; // a source that does not step back
        upTo = chunkStart;
    }
    // No markup near the position: whitespace there lies in text (a tag is
    // never that long); without any, read from the body start.
    if (whitespace >= 0 && whitespace <= position)
        return whitespace;
    return m_bodyStart;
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
    // Closes the fragment being built and keeps it only if it starts at or after minStart. A word
    // that began earlier is dropped whole, not cut, which is how seek passes over a word it lands
    // in.
    auto finish = [&]() {
        if (building.text.isEmpty())
            return;
        if (building.start >= minStart)
            out.push_back(building);
        building = TextFragment();
    };
    for (;;) {
        // Taken before the token is read, so it is the position where the token starts.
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
                        // Only a tag of the same name changes the depth. In a select nested in a
                        // select, the inner start tag raises it to 1, the inner end tag returns it
                        // to 0, and the outer end tag ends the skipping.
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
            // Any tag ends the current word, so text on either side of inline markup becomes
            // separate fragments.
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
        // The limit is tested only where a fragment would begin, so one that starts before it is
        // read to its end. Without strict, a first fragment beyond the limit is still kept, which
        // lets nextBatch make progress across a long gap.
        if (building.text.isEmpty()) {
            const bool beyond = before >= limit && (strict || !out.empty());
            if (beyond && before >= minStart) {
                *next = before;
                return;
            }
            building.start = before;
        }
        // Consecutive text tokens with no space or tag between them grow into one fragment.
        building.text.append(m_tokenizer->tokenText());
        int32_t after = before;
        if (m_tokenizer->sourcePosition(&after) && after > before)
            building.end = after - 1;
        else
            building.end = before;
    }
    // The text may end without a space or tag after the last word.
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
        // Position serves as both minimum and limit: earlier fragments are dropped and the first
        // later one stops the reading, so probe stays empty and only its start is wanted.
        collect(syncPointBefore(position), position, position, true, probe, &first);
    }
    // Start and end coincide, which marks an empty batch from which either direction can be
    // loaded.
    m_batchStart = m_batchEnd = first;
}

bool FragmentScanner::nextBatch() {
    if (m_batchEnd >= m_end)
        return false;
    std::vector<TextFragment> batch;
    int32_t next = m_end;
    // Added in 64 bits so that a position near the 32-bit maximum doesn't overflow. From 1000 the
    // limit is 5096: a fragment starting at 5090 still belongs to the batch, one at 5100 opens the
    // next.
    const int64_t limit = static_cast<int64_t>(m_batchEnd) + kBatchSpan;
    collect(m_batchEnd, m_batchEnd, limit > INT32_MAX ? INT32_MAX : static_cast<int32_t>(limit),
            false, batch, &next);
    if (batch.empty()) {
        // The old fragments stay loaded, but from now on atEnd() answers true.
        m_batchEnd = m_end; // nothing follows the batch
        return false;
    }
    m_batchStart = m_batchEnd;
    m_batchEnd = next;
    m_fragments.swap(batch);
    return true;
}

// Steps back by a batch span, moves to a sync point and reads up to the old start. With a batch
// starting at 10000 the first try aims at 5904 and begins at or before it. If that stretch holds
// no fragment, the next one further back is tried until the body start.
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
            // The new batch ends where the old one began, so a following nextBatch resumes exactly
            // there.
            m_batchEnd = limit;
            m_fragments.swap(batch);
            return true;
        }
        from = upTo = sync;
    }
    m_batchStart = m_bodyStart; // nothing precedes the batch
    return false;
}
