#pragma once
// Book text made piece by piece by a producer (a script host or the page-
// script preprocessor), pulled on demand, optionally layered over another
// book source whose chunks it hands on for a non-zero layer.

#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"
#include "bookengine/reader/BookSource.h"

#include <cstdint>
#include <vector>

class ScriptEventSink;

class ChunkBookSource : public BookSource {
public:
    // Calls in a row that add no piece before the pull gives up, and the
    // most text (in 16-bit units) the source gathers.
    static constexpr uint32_t kMaxIdlePulls = 8;
    static constexpr uint64_t kMaxGatheredUnits = 1u << 26;

    ChunkBookSource();
    ~ChunkBookSource() override;

    // Keeps the inner source (not owned). When the producer names an anchor
    // its position in the inner source is kept. allAtOnce: the producer's
    // pieces are copied now and the producer destroyed; else it is kept
    // (owned) and pulled on demand.
    void setUp(ScriptEventSink* producer, BookSource* inner, bool allAtOnce);
    int32_t anchorStart() const { return m_anchorStart; }
    bool isPulling() const { return m_producer != nullptr; }
    // The pieces gathered so far.
    uint32_t pieceCount() const { return m_chunks.count(); }

    void close() override;
    bool textChunkAt(int32_t position, TextChunk* chunk, int32_t layer, int32_t mode) override;
    void releaseTextChunk(int32_t number) override;
    int32_t runEnd(int32_t start, int32_t length, int32_t layer) override;
    int32_t runStart(int32_t start, int32_t end, int32_t layer) override;
    // -1 while the producer is still pulling.
    int32_t textLength() override;
    int32_t entryCount(int32_t kind) override;
    bool entryAt(int32_t index, int32_t kind, BookLocation* location) override;
    bool findTarget(const char16_t* name, uint32_t length, int32_t kind, BookLocation* location,
                    int32_t limit) override;
    const uint8_t* exthDataBlock(uint32_t* size) override;
    int32_t bookKind() override { return m_inner ? m_inner->bookKind() : 2; }
    int32_t textKind() override { return m_inner ? m_inner->textKind() : 2; }
    uint16_t languageId() override;

private:
    bool pull(int64_t untilPosition);
    void takePieces();
    void destroyProducer();
    void loadGuide();

    TypedSegmentedArray<WideString> m_chunks;
    std::vector<int64_t> m_starts; // start position of each chunk
    TypedSegmentedArray<BookLocation> m_guide;
    bool m_guideLoaded = false;
    WideString m_title;
    uint16_t m_language = 0;
    int32_t m_anchorStart = -1;
    BookSource* m_inner = nullptr;
    bool m_allAtOnce = false;
    ScriptEventSink* m_producer = nullptr;
    int64_t m_gathered = 0;
    int32_t m_totalLength = 0;
    uint32_t m_cursorChunk = 0;
    std::vector<uint16_t> m_innerChunks; // numbers handed out for the inner source
};
