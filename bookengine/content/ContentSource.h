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
class IndexTable;
class PdbRecord;
class RecordDatabase;
class VelaBook;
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
    virtual BookSource* book() = 0;
    virtual bool hasIndex(uint32_t kind);
    virtual int32_t sourceClass() = 0;
    // A new index table (count 1, not yet registered) or null. The record
    // number of the index kind is given out (0xFFFF when none opens).
    virtual IndexTable* openSpecialIndex(uint32_t kind, uint16_t* recordNumber);
    virtual IndexTable* openIndexAt(uint32_t recordNumber);
    virtual IndexTable* openNamedIndex(const WideString& name, uint32_t mode);

    void addRef() { ++m_references; }
    void release();
    int32_t references() const { return m_references; }

    const OebUrl& address() const { return m_address; }
    void setListener(ContentSourceListener* listener) { m_listener = listener; }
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
    BookSource* book() override;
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

    VelaBook* m_book = nullptr;
    bool m_ownsBook = false;
};

// Opens a VELA book on the database and wraps it in a new book file source
// (count 1) in *out: 0, 11 without a database, else the book's status (the
// database then stays the caller's). The options are not used yet.
int32_t openBookSource(RecordDatabase* database, uint32_t options, ContentSource** out,
                       int32_t defaultCodePage);

// True when the book behind the source has a cover record that is not a
// generated one; its image index in *index (-1 otherwise).
bool hasBookCover(ContentSource* source, int32_t* index);
