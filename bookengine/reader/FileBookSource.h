#pragma once
// A plain text or HTML file read as book text in chunks of 4096 units: the
// byte-order mark chooses UTF-8 or 16-bit text (either byte order), else the
// given code page.

#include "bookengine/base/WideString.h"
#include "bookengine/reader/BookSource.h"

#include <cstdint>
#include <vector>

class Win32File;
struct TranscodeMap;

class FileBookSource : public BookSource {
public:
    static constexpr uint32_t kChunkUnits = 4096;

    FileBookSource() = default;
    ~FileBookSource() override;

    // size -1: the file's size. Files of at least 2 bytes are checked for a
    // byte-order mark. The source owns the file when ownsFile is set. False
    // when the size can't be read.
    bool open(Win32File* file, bool ownsFile, const WideString& name, int32_t defaultCodePage,
              int64_t size = -1);

    void close() override;
    bool textChunkAt(int32_t position, TextChunk* chunk, int32_t layer, int32_t mode) override;
    void releaseTextChunk(int32_t number) override;
    int32_t runEnd(int32_t start, int32_t length, int32_t layer) override;
    int32_t runStart(int32_t start, int32_t end, int32_t layer) override;
    int32_t textLength() override { return m_length; }
    bool entryAt(int32_t index, int32_t kind, BookLocation* location) override;
    int32_t textKind() override { return m_kindValue; }
    uint16_t languageId() override { return 0; }

    // The value slot 24 answers, set by the owner (2 HTML by default).
    void setTextKindValue(int32_t value) { m_kindValue = value; }
    void setMapFlag(bool on) { m_mapFlag = on; }
    int32_t codePage() const { return m_codePage; }
    bool bigEndian() const { return m_bigEndian; }
    uint32_t skippedBytes() const { return m_skipped; }

private:
    struct Entry {
        TextChunk chunk; // its text set while the chunk is loaded or kept
        uint32_t users = 0;
        TranscodeMap* map = nullptr;
        uint32_t bytes = 0;           // text units the chunk's characters cover
        std::vector<uint8_t> storage; // the 16-bit text, then the map
        // The last unit positionOfUnit placed and its source offset, where
        // the next one within the same checkpoint step starts counting.
        mutable uint32_t lastUnit = 0;
        mutable uint32_t lastSource = 0;
        mutable bool lastValid = false;
    };
    // Chunks nobody uses any more that are kept loaded, so that reading the
    // text again from its start (another tokenizer over the same source)
    // does not read and convert them again.
    static constexpr uint32_t kKeptChunks = 2;

    Entry* entryOf(int32_t number);
    // The loaded or kept entry whose chunk holds the position, or null.
    Entry* entryHolding(int32_t position);
    // The entry holding the position: the loaded one used as it is, else
    // the chunk is taken into `taken` for the caller to release; null when
    // it cannot be loaded.
    const Entry* entryForRead(int32_t position, TextChunk& taken);
    void unload(Entry& entry);
    uint16_t takeChunkNumber();
    int32_t unitsBefore(const Entry& entry, int32_t position) const;
    int32_t positionOfUnit(const Entry& entry, uint32_t unit) const;

    std::vector<Entry> m_cache;
    bool m_ownsFile = false;
    Win32File* m_file = nullptr;
    int32_t m_length = 0;
    int32_t m_codePage = 0;
    bool m_bigEndian = false;
    uint32_t m_skipped = 0;
    uint16_t m_nextNumber = 1;
    WideString m_title;
    bool m_mapFlag = true;
    int32_t m_kindValue = 2;
};
