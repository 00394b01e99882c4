/*
 * Presents text that a script producer creates piece by piece as a book source. A request for a
 * position pulls the producer until the text reaches it; takePieces copies the new pieces and
 * records where each starts, so m_chunks and m_starts always run in parallel. Layer 0 is this
 * gathered text, and other layers are passed to the inner source. Once the producer is deleted,
 * the text is final and its length known.
 */
#include "bookengine/markup/ChunkBookSource.h"

#include "bookengine/markup/GuideReader.h"
#include "bookengine/reader/GuideEntries.h"
#include "bookengine/reader/ScriptEventSink.h"

#include <algorithm>
#include <climits>
#include <new>

ChunkBookSource::ChunkBookSource() : m_chunks(4), m_guide(4) {}

ChunkBookSource::~ChunkBookSource() {
    close();
}

// The producer is owned here from setUp on. A null m_producer is also the sign that no more text
// will come, which pull and textLength rely on.
void ChunkBookSource::destroyProducer() {
    delete m_producer;
    m_producer = nullptr;
}

void ChunkBookSource::takePieces() {
    if (!m_producer)
        return;
    TypedSegmentedArray<WideString>& pieces = m_producer->producedPieces();
    // The list only grows: the pieces from our own count onwards are new.
    for (uint32_t i = m_chunks.count(); i < pieces.count(); ++i) {
        const WideString& piece = pieces.at(i);
        // A piece that is refused here or below is not counted, so the next call starts with the
        // same piece again.
        if (m_gathered + piece.length() > static_cast<int64_t>(kMaxGatheredUnits))
            return;
        try {
            m_starts.push_back(m_gathered);
        } catch (const std::bad_alloc&) {
            return;
        }
        if (m_chunks.append(piece) < 0) {
            // Takes back the start recorded above; otherwise each later piece would be paired with
            // the wrong start.
            m_starts.pop_back();
            return;
        }
        m_gathered += piece.length();
    }
}

void ChunkBookSource::setUp(ScriptEventSink* producer, BookSource* inner, bool allAtOnce) {
    // Must come before m_inner is replaced: chunks still held have to be released to the source
    // that lent them.
    close();
    m_inner = inner;
    m_allAtOnce = allAtOnce;
    if (!producer)
        return;
    WideString name;
    if (producer->startTargetName(name) && inner) {
        BookLocation location;
        if (inner->findTarget(name.data(), name.length(), BookLocation::kAnchor, &location, -1))
            m_anchorStart = location.position;
    }
    m_producer = producer;
    takePieces();
    // Only the pieces the producer already holds are taken in this case; pull can add nothing
    // afterwards.
    if (allAtOnce)
        destroyProducer();
}

// Answers whether the text now reaches past the position. The pieces of a step are taken before
// its status is tested, so text made by the last or a failing step is kept.
bool ChunkBookSource::pull(int64_t untilPosition) {
    uint32_t idle = 0;
    while (m_producer && untilPosition >= m_gathered) {
        int32_t status = 0;
        bool finished = false;
        const uint32_t before = m_chunks.count();
        m_producer->produceMore(&status, &finished);
        takePieces();
        if (status != 0 || finished || m_gathered >= static_cast<int64_t>(kMaxGatheredUnits)) {
            destroyProducer();
            break;
        }
        // A paused step may add nothing once; many in a row end the pull.
        idle = m_chunks.count() == before ? idle + 1 : 0;
        if (idle >= kMaxIdlePulls) {
            destroyProducer();
            break;
        }
    }
    return untilPosition < m_gathered;
}

void ChunkBookSource::close() {
    destroyProducer();
    // The inner source is not owned, and must stay alive as long as chunks borrowed from it are
    // held, since the destructor comes through here as well.
    for (uint16_t number : m_innerChunks)
        if (m_inner)
            m_inner->releaseTextChunk(static_cast<uint16_t>(~number));
    m_innerChunks.clear();
    m_chunks.clear();
    m_starts.clear();
    m_gathered = 0;
    m_totalLength = 0;
    m_cursorChunk = 0;
    m_guide.clear();
    m_guideLoaded = false;
}

bool ChunkBookSource::textChunkAt(int32_t position, TextChunk* chunk, int32_t layer, int32_t mode) {
    if (!chunk)
        return false;
    if (layer != 0) {
        // The layer picks the inner source, which reads its own text.
        if (!m_inner || !m_inner->textChunkAt(position, chunk, 0, mode))
            return false;
        // Inner numbers are handed out complemented: 3 becomes 0xFFFC. Own numbers keep bit 15
        // clear, so the two kinds stay apart as long as inner numbers are below 0x8000.
        chunk->number = static_cast<uint16_t>(~chunk->number);
        try {
            m_innerChunks.push_back(chunk->number);
        } catch (const std::bad_alloc&) {
            // A chunk that cannot be recorded would never be released, so it is given back at
            // once.
            m_inner->releaseTextChunk(static_cast<uint16_t>(~chunk->number));
            return false;
        }
        return true;
    }
    if (mode != 0 || position < 0)
        return false;
    if (!pull(position))
        return false;
    // From the cursor, or from the first chunk when the position lies before it.
    uint32_t i =
        m_cursorChunk < m_chunks.count() && m_starts[m_cursorChunk] <= position ? m_cursorChunk : 0;
    const uint32_t count = m_chunks.count();
    // Also steps over empty pieces. With lengths 100, 0 and 50 the starts are 0, 100 and 100, and
    // position 100 ends at the third piece.
    while (i < count && m_starts[i] + m_chunks.at(i).length() <= position)
        ++i;
    if (i >= count)
        return false;
    m_cursorChunk = i;
    const WideString& piece = m_chunks.at(i);
    *chunk = TextChunk();
    chunk->start = static_cast<int32_t>(m_starts[i]);
    chunk->cacheStart = chunk->start;
    // Borrowed from the stored piece, so it must not be used after close.
    chunk->text = piece.data();
    chunk->length = piece.length();
    chunk->textUnits = piece.length();
    chunk->number = static_cast<uint16_t>(i & 0x7FFF);
    return true;
}

void ChunkBookSource::releaseTextChunk(int32_t number) {
    const auto it =
        std::find(m_innerChunks.begin(), m_innerChunks.end(), static_cast<uint16_t>(number));
    if (it == m_innerChunks.end())
        return; // our own chunks need no release
    m_innerChunks.erase(it);
    if (m_inner)
        m_inner->releaseTextChunk(static_cast<uint16_t>(~static_cast<uint16_t>(number)));
}

int32_t ChunkBookSource::runEnd(int32_t start, int32_t length, int32_t layer) {
    if (layer != 0)
        return m_inner ? m_inner->runEnd(start, length, 0) : start;
    // Gathered text has no run boundaries, so the whole length is granted; the 64-bit sum keeps a
    // large length from overflowing.
    const int64_t end = static_cast<int64_t>(start) + length;
    return end > INT32_MAX ? INT32_MAX : static_cast<int32_t>(end);
}

int32_t ChunkBookSource::runStart(int32_t start, int32_t end, int32_t layer) {
    if (layer != 0)
        return m_inner ? m_inner->runStart(start, end, 0) : 0;
    return end - start;
}

int32_t ChunkBookSource::textLength() {
    // The length is unknown while the producer may still add text.
    if (m_producer)
        return -1;
    if (m_totalLength == 0)
        m_totalLength = m_gathered > INT32_MAX ? INT32_MAX : static_cast<int32_t>(m_gathered);
    return m_totalLength;
}

void ChunkBookSource::loadGuide() {
    if (m_guideLoaded)
        return;
    // Set before parsing, because the parser reads from this very source: a call that leads back
    // here returns instead of parsing again.
    m_guideLoaded = true;
    uint16_t language = 0;
    parseGuideReferences(*this, m_guide, &m_title, &language, false);
    m_language = language;
}

int32_t ChunkBookSource::entryCount(int32_t kind) {
    if (kind == BookLocation::kTitle) {
        loadGuide();
        return m_title.isEmpty() ? 0 : 1;
    }
    if (kind == BookLocation::kGuideReference) {
        loadGuide();
        return static_cast<int32_t>(m_guide.count());
    }
    return 0;
}

bool ChunkBookSource::entryAt(int32_t index, int32_t kind, BookLocation* location) {
    return guideEntryAt(
        index, kind, location, [this] { loadGuide(); }, m_title, m_guide);
}

bool ChunkBookSource::findTarget(const char16_t* name, uint32_t length, int32_t kind,
                                 BookLocation* location, int32_t limit) {
    // Named ranges come from the inner source alone, and one whose values[2] is 0 counts as not
    // found. The local copy keeps location untouched on failure.
    if (kind == BookLocation::kNamedRange) {
        BookLocation found;
        if (!m_inner || !m_inner->findTarget(name, length, kind, &found, limit) ||
            found.values[2] == 0)
            return false;
        if (location)
            *location = found;
        return true;
    }
    return BookSource::findTarget(name, length, kind, location, limit);
}

const uint8_t* ChunkBookSource::exthDataBlock(uint32_t* size) {
    if (m_inner)
        return m_inner->exthDataBlock(size);
    return BookSource::exthDataBlock(size);
}

uint16_t ChunkBookSource::languageId() {
    loadGuide();
    // A language found in the gathered text wins over the inner source's; 0 means none was found.
    if (m_language)
        return m_language;
    return m_inner ? m_inner->languageId() : 0;
}
