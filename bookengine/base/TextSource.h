#pragma once
// What a lexer reads text from: 16-bit text addressed by 32-bit positions (in
// the source's own text units), handed out in chunks and taken back. Book
// sources implement it; the lexer and the text matchers need nothing more.

#include <cstdint>

// One piece of text handed out by textChunkAt and given back with
// releaseTextChunk(number).
struct TextChunk {
    int32_t start = 0;              // text position of the chunk's first unit
    const char16_t* text = nullptr; // 16-bit text
    uint32_t length = 0;            // in 16-bit units
    int32_t cacheStart = 0;         // the start again, as the cache keeps it
    uint32_t offset = 0;            // first unit handed out within the decoded text
    uint32_t textUnits = 0;         // length in text units
    int32_t mode = 0;               // the caller's mode value
    uint16_t number = 0;            // record or chunk number
};

class TextSource {
public:
    TextSource() = default;
    TextSource(const TextSource&) = delete;
    TextSource& operator=(const TextSource&) = delete;
    virtual ~TextSource() = default;

    // The chunk that holds the position; false when there is none.
    virtual bool textChunkAt(int32_t position, TextChunk* chunk, int32_t layer, int32_t mode) = 0;
    virtual void releaseTextChunk(int32_t number) = 0;
    // The text position length 16-bit units after start.
    virtual int32_t runEnd(int32_t start, int32_t length, int32_t layer) = 0;
    // The 16-bit units between two text positions.
    virtual int32_t runStart(int32_t start, int32_t end, int32_t layer) = 0;
};
