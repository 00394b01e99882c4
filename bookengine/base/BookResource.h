#pragma once
// Named parts of an open document, opened on demand: index tables, the bytes
// of a record (a picture, an embedded object) or of a file. A resource
// stands in the registry of the source it was opened from and keeps that
// source alive while it does; the registry is an interface here so that
// every layer can read a resource's bytes without knowing the sources.

#include <cstdint>

#include "bookengine/base/WideString.h"

class BookResource;
class PdbRecord;
class RecordDatabase;

// The registry a resource stands in (a content source).
class ResourceRegistry {
public:
    // The resource is destroyed: it leaves the registry, which drops the
    // reference the resource held on it.
    virtual void leaveRegistry(BookResource* resource) = 0;

protected:
    ~ResourceRegistry() = default;
};

// Reference counted (1 after construction); destroyed at zero, when it
// leaves its registry.
class BookResource {
public:
    static constexpr int32_t kIndexTableKind = 257;
    static constexpr int32_t kDataKind = 33;

    BookResource() = default;
    BookResource(const BookResource&) = delete;
    BookResource& operator=(const BookResource&) = delete;

    // 0 when this is the resource of record n.
    virtual int32_t compareRecord(int32_t n) = 0;
    // 0 when the resource has that name.
    virtual int32_t compareName(const WideString& text) = 0;
    // The bytes of the resource; true on success (a resource without data
    // answers null, 0 and true).
    virtual bool data(const uint8_t** out, uint32_t* size) = 0;
    virtual void releaseData() = 0;
    virtual uint32_t size() = 0;
    virtual bool read(uint32_t offset, uint8_t* buffer, uint32_t count) = 0;
    virtual int32_t firstRecord() = 0;
    virtual int32_t kind() = 0;

    void addRef() { ++m_references; }
    void release();
    int32_t references() const { return m_references; }
    // The registry the resource stands in; null until it is registered.
    ResourceRegistry* registry() const { return m_registry; }
    // Set by the registry that takes the resource in.
    void setRegistry(ResourceRegistry* registry) { m_registry = registry; }

protected:
    virtual ~BookResource();

private:
    int32_t m_references = 1;
    ResourceRegistry* m_registry = nullptr;
};

// The bytes of one record of a book's database (an image), named "$" and
// its 1-based image number, or of a run of records (an embedded object),
// named by the parameter that opened it. A single record is held while the
// stream lives (until releaseData gives it back).
class RecordStream : public BookResource {
public:
    // Takes record `record` of the database for image `imageNumber`; null
    // when the record cannot be had.
    static RecordStream* open(RecordDatabase* database, int32_t record, int32_t imageNumber);
    // count records from record first on, named name (image number 0); null
    // when a record is missing or the run exceeds 32-bit sizes.
    static RecordStream* openRun(RecordDatabase* database, int32_t first, uint32_t count,
                                 const WideString& name);

    int32_t compareRecord(int32_t n) override;
    int32_t compareName(const WideString& text) override { return text.compare(m_name); }
    // A single record's bytes; a run's only when the database keeps its
    // records in one piece (a mapped file).
    bool data(const uint8_t** out, uint32_t* size) override;
    // Gives a single record back to the database (data takes it again).
    void releaseData() override;
    uint32_t size() override { return m_size; }
    // count bytes from offset on, running on through the records of a run;
    // false when they run past the stream.
    bool read(uint32_t offset, uint8_t* buffer, uint32_t count) override;
    int32_t firstRecord() override { return m_firstRecord; }
    int32_t kind() override { return kDataKind; }

    int32_t imageNumber() const { return m_imageNumber; }
    const WideString& name() const { return m_name; }
    uint32_t recordCount() const { return m_count; }

protected:
    ~RecordStream() override;

private:
    RecordStream() = default;
    bool takeRecord();

    int32_t m_imageNumber = 0;
    WideString m_name;
    RecordDatabase* m_database = nullptr;
    PdbRecord* m_record = nullptr;
    int32_t m_firstRecord = -1;
    uint16_t m_count = 0;
    uint32_t m_size = 0;
};
