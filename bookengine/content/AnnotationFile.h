#pragma once
// A book's annotation file and the reader's settings file: small record
// files whose records carry a four-character tag and a payload length, with
// big-endian fields and references (unique record ids) to further records.
// The book's file holds its header "BPAR", its marks "BKMK", kept sorted,
// and "DATA" records holding texts and byte blocks; the settings file holds
// the one header "GPAR".
//
// Opening never destroys a file: a damaged or foreign file at the path is
// renamed aside (".pws.bak", up to three kept) before a new one is made, and
// saves write a temporary file that is renamed over the old one.

#include <cstdint>
#include <vector>

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/WideString.h"
#include "bookengine/layout/AnnotationStore.h"

class AnnotationFile;
class ContentSource;
class PdbFile;
class PdbRecord;

// The reference that names the header record (index 0) of the file.
constexpr uint32_t kHeaderRecordRef = 0xEFFFFFFF;
constexpr uint32_t kNoRecordRef = 0xFFFFFFFF;

// Mark kinds.
constexpr uint32_t kMarkPageBookmark = 1;
constexpr uint32_t kMarkMarker = 2;
constexpr uint32_t kMarkHighlight = 4;
constexpr uint32_t kMarkDrawing = 8;
constexpr uint32_t kMarkNote = 16;
constexpr uint32_t kMarkLink = 32;
constexpr uint32_t kMarkGroup1 = 0x40;
constexpr uint32_t kMarkLinkTarget = 0x4000;

// Told when an annotation file object is destroyed.
class AnnotationFileListener {
public:
    virtual void annotationFileDestroyed(AnnotationFile* file) = 0;

protected:
    ~AnnotationFileListener() = default;
};

class AnnotationFileBase {
public:
    virtual ~AnnotationFileBase() = default;
    virtual bool query(int32_t first, int32_t second) = 0;
    // True on failure.
    virtual bool openExisting(const EncodedString& location, bool readOnly) = 0;
    virtual bool upgradeRecords() = 0;
    virtual bool save() = 0;
    virtual void close() = 0;

    // openExisting on the location of the source's document; true on
    // failure, also when the source has no location.
    bool openFor(ContentSource* source, bool readOnly);
};

// Reference counted (1 after construction).
class AnnotationFile : public AnnotationFileBase, public AnnotationStore {
public:
    AnnotationFile() = default;
    AnnotationFile(const AnnotationFile&) = delete;
    AnnotationFile& operator=(const AnnotationFile&) = delete;

    void addRef() { ++m_references; }
    void release();

    // Opening and closing. open answers a status (0 success, 1 failure);
    // openExisting and openSettings answer true on failure.
    uint8_t open(const EncodedString& location, const uint8_t* bookName, uint32_t length);
    bool query(int32_t, int32_t) override { return true; }
    bool openExisting(const EncodedString& location, bool readOnly) override;
    bool openSettings(const EncodedString& location, bool readOnly);
    bool upgradeRecords() override;
    // True when a settings record was extended.
    bool upgradeSettingsRecord();
    // True on success; false when closed or read-only, or the write failed
    // (the file on disk is then the one saved before).
    bool save() override;
    void close() override;

    bool isOpen() const { return m_records != nullptr; }
    bool isReadOnly() const { return m_readOnly; }
    const EncodedString& location() const { return m_location; }
    PdbFile* records() const { return m_records; }
    void setListener(AnnotationFileListener* listener) { m_listener = listener; }
    // The path a damaged or foreign file was renamed to by the last open
    // (empty when none was).
    const EncodedString& keptAsidePath() const { return m_keptAside; }

    // True on failure: the location with its last extension replaced by
    // ".pws".
    static bool pathForBook(const EncodedString& location, EncodedString& path);
    // True on success: the record file name of a book's annotation file
    // (at most 27 bytes of the name, then "_PAR"), code page 1252.
    static bool databaseNameForBook(const EncodedString& bookName, EncodedString& name);

    // Record access (statuses 0 success, 1 failure).
    uint8_t selectRecord(uint32_t ref, uint32_t offset, uint32_t width, bool writable,
                         uint32_t tag);
    void releaseSelection();
    const uint8_t* loadRecord(uint32_t index, uint32_t tag, uint32_t* length);
    const uint8_t* loadRecordByRef(uint32_t ref, uint32_t tag, uint32_t* length);
    uint32_t tagAt(uint32_t index);
    uint8_t readU32(uint32_t ref, uint32_t tag, uint32_t offset, uint32_t* value);
    uint8_t writeU32(uint32_t ref, uint32_t tag, uint32_t offset, uint32_t value);
    uint8_t readByte(uint32_t offset, uint8_t* value);
    uint8_t writeByte(uint32_t offset, uint8_t value);
    // A record of length payload bytes: new (ref ~0, at index, 0xFFFF for
    // index 1) or resized; length 0 deletes it. Left selected for writing.
    uint8_t putRecord(uint32_t* ref, uint32_t tag, uint32_t index, uint32_t length);
    uint8_t putRecordBytes(uint32_t* ref, uint32_t tag, uint32_t index, const uint8_t* bytes,
                           uint32_t length);
    uint8_t deleteRecord(uint32_t ref, uint32_t tag);
    bool growRecord(uint32_t index, uint32_t minimumLength, uint32_t* oldLength, uint32_t* tag,
                    uint32_t wantedTag);
    // The payload of the selected record for writing (null without one).
    uint8_t* selectedPayload();

    // Linked "DATA" records.
    uint8_t setDataBytes(uint32_t parentRef, uint32_t offset, const uint8_t* bytes, uint32_t length,
                         uint32_t parentTag);
    // count 16-bit units stored big-endian.
    uint8_t setDataUnits(uint32_t parentRef, uint32_t offset, const char16_t* units, uint32_t count,
                         uint32_t parentTag);
    const uint8_t* getDataBytes(uint32_t parentRef, uint32_t offset, uint32_t parentTag,
                                uint32_t* length);
    // The big-endian units of a "DATA" record in host order; valid until
    // the selection is released.
    const char16_t* getUnits(uint32_t ref, uint32_t* count);
    uint8_t setSettingsData(uint32_t offset, const uint8_t* bytes, uint32_t length);
    uint8_t putDataFromText(uint32_t* ref, const EncodedString& text);

    // Texts of the field at offset of the parent record: 16-bit units,
    // big-endian (a book's file) or little-endian (the settings file).
    // False when the field references no "DATA" record.
    bool getBigEndianText(uint32_t parentRef, uint32_t offset, uint32_t parentTag, WideString& out);
    bool getLittleEndianText(uint32_t offset, WideString& out);
    uint8_t setLittleEndianText(uint32_t offset, const char16_t* units, uint32_t count);
    // The settings file's last book: the address text at offset 252, else
    // the path of older files (offset 40) percent-encoded; false and empty
    // when there is neither.
    bool getLastBook(WideString& out);

    // Header fields of a book's file.
    const uint8_t* getLastPlace(uint32_t* textPosition, uint32_t* viewPosition,
                                uint32_t* stateLength);
    uint8_t setLastPlace(uint32_t textPosition, uint32_t viewPosition, const uint8_t* state,
                         uint32_t stateLength);
    const uint8_t* getAudioPlace(uint32_t* textPosition, uint32_t* viewPosition,
                                 uint32_t* stateLength);
    uint8_t setAudioPlace(uint32_t textPosition, uint32_t viewPosition, const uint8_t* state,
                          uint32_t stateLength);
    bool getAudioWasLast();
    uint8_t setAudioWasLast(bool flag);
    const uint8_t* getFormStates(uint32_t* length);
    uint8_t setFormStates(const uint8_t* bytes, uint32_t length);
    int32_t getLayoutMode() override;
    uint8_t setLayoutMode(int32_t mode) override;
    uint32_t getOpenCount();
    uint8_t setOpenCount(uint32_t count);
    uint32_t getCounterB();
    uint8_t setCounterB(uint32_t value);
    uint32_t getCounterC();
    uint8_t setCounterC(uint32_t value);
    // Header texts 1 to 7.
    const char16_t* getText(uint32_t n, uint32_t* count);
    uint8_t setText(uint32_t n, const char16_t* units, uint32_t count);

    // Marks.
    uint32_t addMark(uint32_t start, uint32_t end, uint32_t pagePosition, uint32_t viewPosition,
                     uint32_t style, uint32_t kind);
    uint8_t readMarkFields(uint32_t id, uint32_t* start, uint32_t* end, uint32_t* pagePosition,
                           uint32_t* viewPosition, uint32_t* style) override;
    uint32_t getMarkKind(uint32_t id) override;
    uint8_t setMarkStyle(uint32_t id, uint32_t style);
    uint32_t getLinkedMark(uint32_t id) override;
    uint8_t setLinkedMark(uint32_t id, uint32_t other);
    const char16_t* getNote(uint32_t id, uint32_t* count);
    const char16_t* getOldAddress(uint32_t id, uint32_t* count);
    const uint8_t* getPlace(uint32_t id, uint32_t* length);
    const uint8_t* getDrawing(uint32_t id, uint32_t* length);
    uint8_t setExcerpt(uint32_t id, const char16_t* units, uint32_t count);
    uint8_t setNote(uint32_t id, const char16_t* units, uint32_t count);
    uint8_t setAddress(uint32_t id, const char16_t* units, uint32_t count);
    uint8_t setPlace(uint32_t id, const uint8_t* bytes, uint32_t length);
    uint8_t setDrawing(uint32_t id, const uint8_t* bytes, uint32_t length);
    // True on failure: the mark's address (the old field percent-encoded
    // as UTF-8 when only it is there).
    bool getAddress(uint32_t id, EncodedString& text);
    uint32_t findMarkAt(MarkQuery& query, uint32_t limit) override;
    uint32_t findNextMark(MarkQuery& query) override;
    uint32_t firstGroup1Mark(MarkQuery& query) override;
    void deleteMark(uint32_t id);
    bool isFixedPositionMark(uint32_t id);
    void deleteMarkWithLinked(uint32_t id);
    // Keeps a copy of the file aside (".pws.bak"), then forgets the last
    // reading place and deletes every mark.
    void resetForLayoutMode() override;

protected:
    ~AnnotationFile() override;

private:
    // The record index a reference names; false when none.
    bool indexOfRef(uint32_t ref, uint32_t* index);
    // Opens the container at path for a book's file; the status of the
    // record-file layer (0, 10, 12, 14).
    int32_t openContainer(const EncodedString& path, uint32_t type);
    // The settings file's container at path, opened when it exists or, with
    // create, made; 10 for a file of another kind.
    int32_t openSettingsContainer(const EncodedString& path, bool create);
    const char16_t* unitsOf(const uint8_t* data, uint32_t length, bool bigEndian, uint32_t* count);
    // The sorted position for a mark payload.
    uint32_t sortedIndexOf(const uint8_t* payload);
    // The last and the audio place share one layout at two header offsets.
    const uint8_t* getPlace(uint32_t offset, uint32_t* textPosition, uint32_t* viewPosition,
                            uint32_t* stateLength);
    uint8_t setPlace(uint32_t offset, uint32_t textPosition, uint32_t viewPosition,
                     const uint8_t* state, uint32_t stateLength);

    uint32_t m_selectedId = kNoRecordRef;
    int32_t m_selectedIndex = -1;
    uint32_t m_selectedTag = kNoRecordRef;
    PdbFile* m_records = nullptr;
    PdbRecord* m_selection = nullptr;
    uint8_t* m_selectionData = nullptr;
    std::vector<char16_t> m_unitBuffer;
    bool m_readOnly = true;
    bool m_selectionReadOnly = true;
    AnnotationFileListener* m_listener = nullptr;
    EncodedString m_location;
    EncodedString m_keptAside;
    int32_t m_references = 1;
};

// Renames the file at path aside as a ".pws.bak" beside it (a second and
// third as ".2.pws.bak" and ".3.pws.bak"; the oldest of three is dropped).
// True when the file was moved (or there was none); the new name in kept.
bool keepFileAside(const EncodedString& path, EncodedString* kept);
// Copies the file at path aside in the same way, leaving it in place.
bool copyFileAside(const EncodedString& path, EncodedString* kept);
