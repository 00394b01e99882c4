#pragma once
// The engine's abstract source of book text. Page layout, the tokenizers,
// the script engine and the reading session read a book only through it: as
// 16-bit text addressed by a 32-bit position (in the source's own text units),
// in chunks that the source hands out and takes back.

#include "bookengine/base/LinkTarget.h"
#include "bookengine/base/TextSource.h"
#include "bookengine/base/WideString.h"
#include "bookengine/reader/NavigationIndex.h"

#include <cstdint>

class RecordDatabase;

// A resolved place: the result of findTarget and entryAt.
struct BookLocation {
    static constexpr int32_t kAnchor = 0;
    static constexpr int32_t kGuideReference = 2;
    static constexpr int32_t kTitle = 3;
    static constexpr int32_t kIndexRecord = 4;
    static constexpr int32_t kNamedRange = 7;
    static constexpr int32_t kNamedEntry = 8;

    int32_t kind = 0;
    WideString name;
    WideString value;
    WideString further;
    int32_t position = 0; // position or record number; 0 when unset
    int32_t values[4] = {-1, -1, -1, -1};

    // Clears the texts and the position; the optional values become -1.
    void clear();
    // Copies the kind, the three texts and the first two values (the
    // position and the first optional value).
    void copyFrom(const BookLocation& other);
};

class BookSource : public TextSource {
public:
    BookSource() = default;
    BookSource(const BookSource&) = delete;
    BookSource& operator=(const BookSource&) = delete;

    virtual ~BookSource();    // 0
    virtual void close() = 0; // 1
    virtual bool textChunkAt(int32_t position, TextChunk* chunk, int32_t layer,
                             int32_t mode) = 0;        // 2
    virtual void releaseTextChunk(int32_t number) = 0; // 3
    // The text position length 16-bit units after start.
    virtual int32_t runEnd(int32_t start, int32_t length, int32_t layer) = 0; // 4
    // The 16-bit units between two text positions.
    virtual int32_t runStart(int32_t start, int32_t end, int32_t layer) = 0; // 5
    virtual int32_t textLength() = 0;                                        // 6
    // The entry of the navigation index whose text range holds the position.
    virtual bool navigationEntryAt(int32_t position, NavigationIndex* index,
                                   IndexPosition* entry);                    // 7
    virtual bool entryKeyAt(int32_t position, WideString* text);             // 8
    virtual int32_t findBreakPosition(int32_t from, int32_t to, bool after); // 9
    virtual bool supportsEntryKind(int32_t kind);                            // 10
    virtual int32_t entryCount(int32_t kind);                                // 11
    // The base search walks entryAt(i, kind) from 0 and takes the first
    // entry whose name equals the given one (never for kind 4).
    virtual bool findTarget(const char16_t* name, uint32_t length, int32_t kind,
                            BookLocation* location, int32_t limit);            // 12
    virtual bool entryAt(int32_t index, int32_t kind, BookLocation* location); // 13
    // The value of entry (0, kind 3).
    virtual bool title(WideString* text);         // 14
    virtual bool exthShortName(WideString* text); // 15
    // The short name, else the title cut to 3 characters.
    virtual bool shortName(WideString* text);                   // 16
    virtual const uint8_t* exthDataBlock(uint32_t* size);       // 17
    virtual const uint8_t* databaseNameBytes(uint32_t* length); // 18
    virtual bool databaseName(WideString* text);                // 19
    // A yes/no range query; 0 in every source.
    virtual int32_t rangeQuery();                                                     // 20
    virtual bool coverInfo(int32_t* cover, int32_t* thumbnail, bool* generated);      // 21
    virtual bool imageNumberOfRecord(uint32_t record, int32_t* number);               // 22
    virtual bool furtherIndexRecords(RecordDatabase** database, uint16_t records[5]); // 23
    virtual int32_t textKind() = 0;                                                   // 24
    virtual uint16_t languageId() = 0;                                                // 25
    virtual void languagePair(uint16_t* input, uint16_t* output);                     // 26
    virtual int32_t bookKind();                                                       // 27
    // Slots 28 and 35 to 37: fixed answers in every source (false, 0, 0, -1).
    virtual bool flag28();           // 28
    virtual bool exthFlagBit1();     // 29
    virtual bool trailingFlagBit2(); // 30
    virtual bool exthFlag3Clear();   // 31
    virtual bool exthFlagBit7();     // 32
    // 0, 1 or 2; selections of text of a kind other than 2 are limited.
    virtual int32_t textKindQuery(); // 33
    // True when the source cannot seek: the layout then replays its text
    // from the first page instead.
    virtual bool cannotSeek();              // 34
    virtual int32_t value35();              // 35
    virtual int32_t value36();              // 36
    virtual int32_t value37();              // 37
    virtual bool databaseQuery();           // 38
    virtual bool databaseReopen();          // 39
    virtual int32_t startReadingPosition(); // 40

    // The one cached value the layout context keeps here and clears.
    int32_t cachedValue() const { return m_cachedValue; }
    void setCachedValue(int32_t value) { m_cachedValue = value; }

private:
    int32_t m_cachedValue = 0;
};

// A location's value of -2 gives kind 4 with the location's third text, -1
// kind 1 with that text, any other value kind 3 at that position. Null when
// memory runs out.
LinkTarget* makeLinkTarget(const BookLocation& location);
