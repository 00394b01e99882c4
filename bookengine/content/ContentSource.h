#pragma once
// Content sources: one open document the engine reads pages and data from,
// with the registry of the resources (index tables, record bytes) opened
// from it. A second request for the same name or record shares the open
// resource; every registered resource keeps its source alive.

#include <cstdint>
#include <memory>
#include <vector>

#include "bookengine/base/BookResource.h"
#include "bookengine/base/OebUrl.h"
#include "bookengine/base/WideString.h"

class BookSource;
class ContentSource;
class EncodedString;
class FileBookSource;
class IndexTable;
class MarkupTokenizer;
class PdbRecord;
class RecordDatabase;
class TextMatcher;
class VelaBook;
class Win32File;
struct BookLocation;

// Takes the reference passed in: the same resource when it is an index
// table, else null (the reference is dropped).
IndexTable* toIndexTable(BookResource* resource);

// Told when a source it manages is destroyed.
class ContentSourceListener {
public:
    virtual void sourceDestroyed(ContentSource* source) = 0;

protected:
    ~ContentSourceListener() = default;
};

// Why the last open of an index table or resource gave nothing.
enum class OpenFailure : int32_t {
    None = 0,
    NotRecognised, // not a table parameter, or an unknown special table name
    BadNumber,     // a "tableid=" value that is not a record number
    NoSuchIndex,   // the book has no index of that kind or name
    NoSuchRecord,  // the record number is not in the book's database
    NotAnIndex,    // the record is not an index header
    NoMemory,
};

// Reference counted, 1 after construction; destroyed at zero. It is the
// registry of the resources opened from it.
class ContentSource : public ResourceRegistry {
public:
    ContentSource() = default;
    ContentSource(const ContentSource&) = delete;
    ContentSource& operator=(const ContentSource&) = delete;

    // Copies the address fields (not the fragment).
    virtual void setAddress(const OebUrl& url);
    // The title of the book behind the source; false without one.
    virtual bool title(WideString& out);
    virtual bool hasData() = 0;
    // A resource by table parameter, with a new reference; null when none.
    virtual BookResource* openResource(const WideString& name);
    // The resource of image record n (1-based); null when none.
    virtual BookResource* openRecord(int32_t n) = 0;
    virtual bool findTarget(const WideString& text, BookLocation* out);
    // The value that the book's anchor index gives the anchor name `text`
    // of the entry covering a text position; false when there is none.
    virtual bool anchorValue(const WideString& text, int32_t position, int32_t* value);
    virtual BookSource* book() = 0;
    // A tokenizer opened on the book with mode (null when the book's text is
    // of no kind a tokenizer reads, and for sources without text); give it
    // back with releaseTokenizer.
    virtual MarkupTokenizer* createTokenizer(int32_t mode);
    // Seeks the tokenizer back to the start and deletes it.
    void releaseTokenizer(MarkupTokenizer* tokenizer);
    // A text matcher attached to the book: the HTML matcher for HTML text,
    // else the plain-text one; null without memory. The caller deletes it.
    virtual TextMatcher* createTextMatcher();
    virtual bool hasIndex(uint32_t kind);
    virtual int32_t sourceClass() = 0;
    // True for the source of a user database (sources of plain files share
    // its source class).
    virtual bool isUserDatabase() { return false; }
    // A new index table (count 1, not yet registered) or null. The record
    // number of the index kind is given out (0xFFFF when none opens).
    virtual IndexTable* openSpecialIndex(uint32_t kind, uint16_t* recordNumber);
    virtual IndexTable* openIndexAt(uint32_t recordNumber);
    virtual IndexTable* openNamedIndex(const WideString& name, uint32_t mode);
    // The path of the document behind the source (its address without the
    // query, as a file path); false when the address is no path.
    virtual bool location(EncodedString& out);

    void addRef() { ++m_references; }
    void release();
    int32_t references() const { return m_references; }

    const OebUrl& address() const { return m_address; }
    void setListener(ContentSourceListener* listener) { m_listener = listener; }
    // The manager that opened the source, or null.
    ContentSourceListener* listener() const { return m_listener; }
    OpenFailure lastOpenFailure() const { return m_lastFailure; }

    // The resource registry. registerResource appends the resource and makes
    // it hold a reference to this source; on failure it releases the
    // resource and answers false.
    bool registerResource(BookResource* resource);
    void unregisterResource(BookResource* resource);
    void leaveRegistry(BookResource* resource) override;
    // The first open resource of that name or record, with a new reference.
    BookResource* findResource(const WideString& name);
    BookResource* findResourceByRecord(int32_t n);
    uint32_t resourceCount() const { return static_cast<uint32_t>(m_registry.size()); }

protected:
    virtual ~ContentSource();
    void setOpenFailure(OpenFailure failure) { m_lastFailure = failure; }

private:
    OebUrl m_address;
    ContentSourceListener* m_listener = nullptr;
    std::vector<BookResource*> m_registry; // not counted, in opening order
    int32_t m_references = 1;
    OpenFailure m_lastFailure = OpenFailure::None;
};

// The source of a VELA book in a record database.
class BookFileSource : public ContentSource {
public:
    // The source reads the book; with ownsBook it deletes it at the end.
    BookFileSource(VelaBook* book, bool ownsBook);

    bool hasData() override { return true; }
    BookResource* openResource(const WideString& name) override;
    BookResource* openRecord(int32_t n) override;
    bool findTarget(const WideString& text, BookLocation* out) override;
    // Through the kind-8 index: the key of the entry covering the position,
    // then the entry keyed by that key, "#" and the text, whose tag 101
    // (two values an entry) holds the value less one.
    bool anchorValue(const WideString& text, int32_t position, int32_t* value) override;
    BookSource* book() override;
    // A text tokenizer for a plain-text book, an HTML tokenizer for HTML;
    // the HTML tokenizer wants INLINE on tables only in books whose header
    // version is below 2 (the older format).
    MarkupTokenizer* createTokenizer(int32_t mode) override;
    bool hasIndex(uint32_t kind) override;
    int32_t sourceClass() override { return 2; }
    IndexTable* openSpecialIndex(uint32_t kind, uint16_t* recordNumber) override;
    IndexTable* openIndexAt(uint32_t recordNumber) override;
    IndexTable* openNamedIndex(const WideString& name, uint32_t mode) override;

    VelaBook* velaBook() const { return m_book; }

protected:
    ~BookFileSource() override;

private:
    IndexTable* openTableParameter(const WideString& name);
    // "eo=" and an address inside the book: the records of that embedded
    // object.
    RecordStream* openEmbeddedObject(const WideString& name);

    VelaBook* m_book = nullptr;
    bool m_ownsBook = false;
};

// The whole content of a plain data file, read on first use of data. The
// file belongs to the source the resource stands in.
class FileData : public BookResource {
public:
    // Null when the file's size cannot be read.
    static FileData* create(Win32File* file);

    int32_t compareRecord(int32_t n) override { return n == 0 ? 0 : 1; }
    int32_t compareName(const WideString&) override { return 1; }
    // An empty file gives no data and success.
    bool data(const uint8_t** out, uint32_t* size) override;
    void releaseData() override {}
    uint32_t size() override { return m_size; }
    bool read(uint32_t offset, uint8_t* buffer, uint32_t count) override;
    int32_t firstRecord() override { return -1; }
    int32_t kind() override { return kDataKind; }

protected:
    ~FileData() override = default;

private:
    FileData() = default;

    Win32File* m_file = nullptr;
    uint32_t m_size = 0;
    std::vector<uint8_t> m_buffer;
    bool m_loaded = false;
};

// A plain HTML (type 1), text (2) or data (3) file.
class PlainFileSource : public ContentSource {
public:
    static constexpr int32_t kHtml = 1;
    static constexpr int32_t kText = 2;
    static constexpr int32_t kData = 3;

    // Takes the file book and the file.
    PlainFileSource(FileBookSource* book, Win32File* file, int32_t type);

    bool hasData() override { return m_type == kData; }
    // The file's data, whatever the name (data files only).
    BookResource* openResource(const WideString& name) override;
    BookResource* openRecord(int32_t n) override;
    BookSource* book() override;
    MarkupTokenizer* createTokenizer(int32_t mode) override;
    int32_t sourceClass() override { return 1; }
    int32_t fileType() const { return m_type; }

protected:
    ~PlainFileSource() override;

private:
    BookResource* openData();

    FileBookSource* m_book;
    Win32File* m_file;
    int32_t m_type;
};

// The plain file source over the file the address names; null when the
// address cannot be written as a path or the file does not open.
ContentSource* openFileSource(const OebUrl& url, int32_t type, int32_t codePage);

// Opens the record file the address names read-only and gives out its
// type and creator: 0, 12 when the address is no path, 11 for an empty
// path, else the record-file layer's status.
int32_t openRecordFileByUrl(const OebUrl& url, RecordDatabase** database, uint32_t* type,
                            uint32_t* creator);

// Opens a VELA book on the database and wraps it in a new book file source
// (count 1) in *out: 0, 11 without a database, else the book's status (the
// database then stays the caller's). The options are not used yet.
int32_t openBookSource(RecordDatabase* database, uint32_t options, ContentSource** out,
                       int32_t defaultCodePage);

// True when the book behind the source has a cover record that is not a
// generated one; its image index in *index (-1 otherwise).
bool hasBookCover(ContentSource* source, int32_t* index);
