/*
 * Turns names and record numbers into open book resources: image streams, runs of images, index
 * tables or the raw bytes of a file. ContentSource keeps the reference count and the registry of
 * open resources; its own lookups for targets, tokenizers and indexes just fail. BookFileSource
 * answers them from a VelaBook, PlainFileSource from one open file. Opening by name or record
 * tries the registry first, so a resource that is already open is shared, and otherwise builds one
 * and registers it. Registering takes a reference on the source, which leaveRegistry gives back,
 * so the source outlives the resources registered in it.
 */
#include "bookengine/content/ContentSource.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/base/Win32File.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/markup/TextMatcher.h"
#include "bookengine/markup/TextTokenizer.h"
#include "bookengine/reader/BookSource.h"
#include "bookengine/reader/FileBookSource.h"
#include "bookengine/vela/IndexReader.h"
#include "bookengine/vela/IndexTagReader.h"
#include "bookengine/vela/VelaBook.h"

namespace {

// n must be the number of characters in prefix, without its terminating zero: 6 for table=. The
// length test comes first, so the comparison cannot run past the end of a shorter text.
bool beginsWith(const WideString& text, const char16_t* prefix, uint32_t n) {
    return text.length() >= n && std::memcmp(text.data(), prefix, n * sizeof(char16_t)) == 0;
}

struct SpecialTable {
    const char16_t* name;
    uint32_t kind;
};

// Pairs the text after special_table= with the kind number that goes to VelaBook::indexRecord;
// special_table=toc, for instance, asks for kind 4. The names are compared whole, not as prefixes.
constexpr SpecialTable kSpecialTables[] = {
    {u"default", 0}, {u"toc", 4}, {u"forms", 5}, {u"inflex", 6}, {u"naming", 7}, {u"lookup_key", 9},
};

// The highest kind passed on to VelaBook::indexRecord: hasIndex and openSpecialIndex answer larger
// kinds themselves, as if the book had no such index.
constexpr uint32_t kMaxIndexKind = 10;
// The index of the book's places (anchors, embedded objects).
constexpr uint32_t kPlaceIndexKind = 8;
constexpr uint32_t kAnchorValueTag = 101;

} // namespace

// Resources.

IndexTable* toIndexTable(BookResource* resource) {
    // Takes over the caller's reference. An index table comes back with that reference still on
    // it; any other resource is released here, so the caller must not use the old pointer after a
    // null result.
    if (!resource)
        return nullptr;
    if (resource->kind() == BookResource::kIndexTableKind)
        return static_cast<IndexTable*>(resource);
    resource->release();
    return nullptr;
}

namespace {

// The stream of the book's image record (1-based image numbers); null when
// the book has no such image record.
RecordStream* openImageRecord(VelaBook* book, int32_t imageNumber) {
    // Image numbers start at 1: others would name records before the images.
    if (!book || imageNumber < 1)
        return nullptr;
    // resolveImageRecord rewrites this number in place and names the database to read from.
    // imageNumber stays as it was, because the stream is given both the resolved record and the
    // number asked for.
    int32_t record = imageNumber;
    RecordDatabase* database = nullptr;
    if (!book->resolveImageRecord(&record, &database) || !database)
        return nullptr;
    return RecordStream::open(database, record, imageNumber);
}

} // namespace

// Sources.

ContentSource::~ContentSource() {
    if (m_listener)
        m_listener->sourceDestroyed(this);
}

void ContentSource::release() {
    if (--m_references == 0)
        delete this;
}

void ContentSource::setAddress(const OebUrl& url) {
    m_address.address = url.address;
    m_address.number = url.number;
    m_address.kind = url.kind;
    m_address.hostCode = url.hostCode;
    m_address.auxiliary = url.auxiliary;
}

bool ContentSource::title(WideString& out) {
    BookSource* source = book();
    return source && source->title(&out);
}

BookResource* ContentSource::openResource(const WideString&) {
    return nullptr;
}

bool ContentSource::findTarget(const WideString&, BookLocation*) {
    return false;
}

bool ContentSource::anchorValue(const WideString&, int32_t, int32_t*) {
    return false;
}

TextMatcher* ContentSource::createTextMatcher() {
    // The leading :: picks the free function. Without it the name would find this member, which
    // takes no argument, and the call would not compile.
    return ::createTextMatcher(book());
}

// False both when the address set by setAddress cannot be made into a string and when that string
// is empty, so a true result means out holds some text.
bool ContentSource::location(EncodedString& out) {
    out.setQuiet(true);
    return out.assignUrl(m_address) && !out.isEmpty();
}

MarkupTokenizer* ContentSource::createTokenizer(int32_t) {
    return nullptr;
}

void ContentSource::releaseTokenizer(MarkupTokenizer* tokenizer) {
    if (!tokenizer)
        return;
    tokenizer->seek(0, false);
    delete tokenizer;
}

namespace {

// A tokenizer of the kind asked for, opened on the book.
MarkupTokenizer* openTokenizer(bool html, BookSource* book, int32_t mode,
                               bool tablesNeedInline = true) {
    MarkupTokenizer* tokenizer = nullptr;
    if (html) {
        auto* htmlTokenizer = new (std::nothrow) HtmlTokenizer();
        if (htmlTokenizer)
            htmlTokenizer->setTablesNeedInline(tablesNeedInline);
        tokenizer = htmlTokenizer;
    } else {
        tokenizer = new (std::nothrow) TextTokenizer();
    }
    if (tokenizer)
        tokenizer->open(book, mode);
    return tokenizer;
}

} // namespace

bool ContentSource::hasIndex(uint32_t) {
    return false;
}

// The record number is set to 0xFFFF, the mark for no index, so a caller that looks only at the
// number also sees the failure.
IndexTable* ContentSource::openSpecialIndex(uint32_t, uint16_t* recordNumber) {
    if (recordNumber)
        *recordNumber = 0xFFFF;
    return nullptr;
}

IndexTable* ContentSource::openIndexAt(uint32_t) {
    return nullptr;
}

IndexTable* ContentSource::openNamedIndex(const WideString&, uint32_t) {
    return nullptr;
}

// Takes over the caller's reference when it fails: if the list cannot grow, the resource is
// released here and the caller must not release it again. The list grows before anything else
// changes, so a failure leaves the resource's old registry in place.
bool ContentSource::registerResource(BookResource* resource) {
    if (!resource)
        return false;
    try {
        m_registry.push_back(resource);
    } catch (const std::bad_alloc&) {
        resource->release();
        return false;
    }
    if (resource->registry() != this) {
        // The resource moves here from its old registry. The new link and its reference are in
        // place before the old registry is told to let go, since leaveRegistry gives up a
        // reference and may delete that registry.
        ResourceRegistry* old = resource->registry();
        addRef();
        resource->setRegistry(this);
        if (old)
            old->leaveRegistry(resource);
    }
    return true;
}

// Undoes registerResource: the entry goes first, then the reference taken for it. The release must
// come last because it may delete this source and the list with it.
void ContentSource::leaveRegistry(BookResource* resource) {
    unregisterResource(resource);
    release();
}

void ContentSource::unregisterResource(BookResource* resource) {
    auto it = std::find(m_registry.begin(), m_registry.end(), resource);
    if (it != m_registry.end())
        m_registry.erase(it);
}

// Walks the list in the order of registration and returns the first match with an extra reference,
// which the caller must release. Null means that nothing open has this name, not that the book
// lacks it.
BookResource* ContentSource::findResource(const WideString& name) {
    for (BookResource* resource : m_registry) {
        if (resource->compareName(name) == 0) {
            resource->addRef();
            return resource;
        }
    }
    return nullptr;
}

BookResource* ContentSource::findResourceByRecord(int32_t n) {
    for (BookResource* resource : m_registry) {
        if (resource->compareRecord(n) == 0) {
            resource->addRef();
            return resource;
        }
    }
    return nullptr;
}

// The book file source.

BookFileSource::BookFileSource(VelaBook* book, bool ownsBook)
    : m_book(book), m_ownsBook(ownsBook) {}

BookFileSource::~BookFileSource() {
    if (m_ownsBook)
        delete m_book;
}

BookSource* BookFileSource::book() {
    return m_book;
}

// Only text kinds 1 (plain text) and 2 (HTML) have a tokenizer; any other kind gives null. Books
// with a file version below 2 set the tables-need-inline option of the HTML tokenizer; for kind 1
// that argument has no effect.
MarkupTokenizer* BookFileSource::createTokenizer(int32_t mode) {
    if (!m_book)
        return nullptr;
    const int32_t kind = m_book->textKind();
    if (kind != 1 && kind != 2)
        return nullptr;
    return openTokenizer(kind == 2, m_book, mode, m_book->fileVersion() < 2);
}

// The range test stands before the lookup, so kinds above kMaxIndexKind do not reach the book. A
// record number of 0xFFFF means the book has no index of that kind.
bool BookFileSource::hasIndex(uint32_t kind) {
    return m_book && kind <= kMaxIndexKind && m_book->indexRecord(kind) != 0xFFFF;
}

bool BookFileSource::findTarget(const WideString& text, BookLocation* out) {
    if (!m_book || !out)
        return false;
    // The part from the first question mark on is cut off before decoding, so an escaped question
    // mark stays in the address. Backslashes then become slashes: ch1\p2?x=1 is looked up as
    // ch1/p2.
    WideString address;
    WideString decoded;
    text.substring(address, 0, text.indexOf('?', 0));
    if (!urlDecodeText(address, decoded) || !decoded.replaceChar('\\', '/', decoded.length()))
        return false;
    return m_book->findTarget(decoded.data(), decoded.length(), BookLocation::kNamedEntry, out, -1);
}

// Finds an anchor by its place in the book: the navigation entry covering position gives a key,
// and that key, a # and text together name the anchor's entry. With the key ch1 and the text note,
// ch1#note is looked up. *value is written only on success.
bool BookFileSource::anchorValue(const WideString& text, int32_t position, int32_t* value) {
    if (!m_book || !value)
        return false;
    IndexReader index;
    if (!m_book->openIndexByKind(kPlaceIndexKind, index))
        return false;
    IndexPosition covering;
    WideString key;
    // The index readers return true on failure, while the book and string calls return false,
    // hence the mixed negations here and in the tag test below.
    if (!m_book->navigationEntryAt(position, &index, &covering) ||
        index.readEntryKey(key, covering) || !key.append(u"#", 1) || !key.append(text))
        return false;
    IndexPosition anchor;
    if (!index.findText(key, &anchor, true))
        return false;
    IndexTagReader tags(index);
    uint32_t valueLength = 0;
    uint32_t perEntry = 0;
    // The tag must hold exactly two numbers per entry, which is what this array has room for. The
    // result is the first one plus 1, so the pair 41, 7 gives 42; the second is read but not used.
    uint32_t pair[2] = {0, 0};
    if (tags.readTagTable() || tags.setEntry(anchor) ||
        tags.findTag(kAnchorValueTag, &valueLength, &perEntry) || perEntry != 2 ||
        tags.readValues(pair, 2, false))
        return false;
    *value = static_cast<int32_t>(pair[0] + 1);
    return true;
}

BookResource* BookFileSource::openRecord(int32_t n) {
    if (BookResource* open = findResourceByRecord(n)) {
        setOpenFailure(OpenFailure::None);
        return open;
    }
    RecordStream* stream = openImageRecord(m_book, n);
    if (!stream) {
        setOpenFailure(OpenFailure::NoSuchRecord);
        return nullptr;
    }
    // registerResource has already released the stream when it fails, so there is no release on
    // this path.
    if (!registerResource(stream)) {
        setOpenFailure(OpenFailure::NoMemory);
        return nullptr;
    }
    setOpenFailure(OpenFailure::None);
    return stream;
}

// Record numbers from 0xFFFF up are refused, since 0xFFFF stands for no index and larger ones
// would lose bits in the 16-bit cast below. The table is returned unregistered; openResource
// registers the ones it opens by name.
IndexTable* BookFileSource::openIndexAt(uint32_t recordNumber) {
    if (!m_book || recordNumber >= 0xFFFF) {
        setOpenFailure(m_book ? OpenFailure::NoSuchRecord : OpenFailure::NoSuchIndex);
        return nullptr;
    }
    IndexTable* table = new (std::nothrow) IndexTable();
    if (!table) {
        setOpenFailure(OpenFailure::NoMemory);
        return nullptr;
    }
    OpenFailure failure = OpenFailure::None;
    if (!table->open(m_book, static_cast<uint16_t>(recordNumber), &failure)) {
        table->release();
        setOpenFailure(failure);
        return nullptr;
    }
    setOpenFailure(OpenFailure::None);
    return table;
}

// *recordNumber receives the record found for the kind, but goes back to 0xFFFF when the table
// there cannot be opened. A value other than 0xFFFF therefore comes only with a table.
IndexTable* BookFileSource::openSpecialIndex(uint32_t kind, uint16_t* recordNumber) {
    const uint16_t record = m_book && kind <= kMaxIndexKind ? m_book->indexRecord(kind) : 0xFFFF;
    if (recordNumber)
        *recordNumber = record;
    if (record == 0xFFFF) {
        setOpenFailure(OpenFailure::NoSuchIndex);
        return nullptr;
    }
    IndexTable* table = openIndexAt(record);
    if (!table && recordNumber)
        *recordNumber = 0xFFFF;
    return table;
}

IndexTable* BookFileSource::openNamedIndex(const WideString& name, uint32_t mode) {
    if (!m_book) {
        setOpenFailure(OpenFailure::NoSuchIndex);
        return nullptr;
    }
    IndexTable* table = new (std::nothrow) IndexTable();
    if (!table) {
        setOpenFailure(OpenFailure::NoMemory);
        return nullptr;
    }
    if (!table->openNamed(m_book, name, mode)) {
        table->release();
        setOpenFailure(OpenFailure::NoSuchIndex);
        return nullptr;
    }
    setOpenFailure(OpenFailure::None);
    return table;
}

// Chooses how to open a table by the prefix of the name; the value is all that follows the first
// equals sign. So tableid=12 opens the index at record 12, and special_table=inflex the index of
// kind 6. A name without an equals sign leaves the value empty.
IndexTable* BookFileSource::openTableParameter(const WideString& name) {
    const uint32_t equals = name.indexOf('=', 0);
    WideString value;
    if (equals < name.length())
        name.substringFrom(equals + 1, value);

    if (beginsWith(name, u"table=", 6))
        return openNamedIndex(value, 0);
    // This prefix has no equals sign, so longer parameter names that start with key_table are
    // taken here too. Mode 2 instead of 0 is the only difference from table=.
    if (beginsWith(name, u"key_table", 9))
        return openNamedIndex(value, 2);
    if (beginsWith(name, u"tableid=", 8)) {
        int64_t number = 0;
        // A record number outside 16 bits (-1 among them) names no index:
        // cutting it to 16 bits would open another record.
        if (!parseDecimalParameter(value.data(), value.length(), &number) || number < 0 ||
            number >= 0xFFFF) {
            setOpenFailure(OpenFailure::BadNumber);
            return nullptr;
        }
        return openIndexAt(static_cast<uint32_t>(number));
    }
    if (beginsWith(name, u"special_table=", 14)) {
        for (const SpecialTable& special : kSpecialTables) {
            if (value.compare(WideString(special.name)) == 0) {
                uint16_t record = 0xFFFF;
                return openSpecialIndex(special.kind, &record);
            }
        }
        setOpenFailure(OpenFailure::NotRecognised);
        return nullptr;
    }
    setOpenFailure(OpenFailure::NotRecognised);
    return nullptr;
}

RecordStream* BookFileSource::openEmbeddedObject(const WideString& name) {
    WideString address;
    BookLocation location;
    // Drops the three characters of eo=. findTarget fails when there is no book, so m_book can be
    // used freely after it.
    name.substringFrom(3, address);
    if (!findTarget(address, &location)) {
        setOpenFailure(OpenFailure::NoSuchRecord);
        return nullptr;
    }
    // The object's images [first, end): within the book's images and no
    // more than a 16-bit count of them.
    const int64_t first = location.values[1];
    const int64_t end = location.values[2];
    RecordDatabase* database = m_book->database();
    const uint16_t firstImage = m_book->firstImageRecord();
    // Without a first image record the count is 0, and the test below then refuses every range,
    // because a range that is not empty ends at 1 or later.
    const int64_t images = database && firstImage != 0xFFFF && firstImage != 0
                               ? static_cast<int64_t>(database->recordCount()) - firstImage
                               : 0;
    // The range counts images from 0 while resolveImageRecord counts them from 1. A range of 4 to
    // 7 starts at image number 5 and makes a run of 7 - 4 = 3 images.
    int32_t record = static_cast<int32_t>(first + 1);
    if (first < 0 || first >= end || end > images || end - first > 0xFFFF ||
        !m_book->resolveImageRecord(&record, &database)) {
        setOpenFailure(OpenFailure::NoSuchRecord);
        return nullptr;
    }
    RecordStream* stream =
        RecordStream::openRun(database, record, static_cast<uint32_t>(end - first), name);
    if (!stream) {
        setOpenFailure(OpenFailure::NoSuchRecord);
        return nullptr;
    }
    if (!registerResource(stream)) {
        setOpenFailure(OpenFailure::NoMemory);
        return nullptr;
    }
    setOpenFailure(OpenFailure::None);
    return stream;
}

// Returns a reference that the caller must release. The name is tried against the open resources,
// then as an embedded object, then as a table parameter; the open failure is set on each way out,
// here or in the method called.
BookResource* BookFileSource::openResource(const WideString& name) {
    if (BookResource* open = findResource(name)) {
        setOpenFailure(OpenFailure::None);
        return open;
    }
    if (beginsWith(name, u"eo=", 3))
        return openEmbeddedObject(name);
    IndexTable* table = openTableParameter(name);
    if (!table)
        return nullptr;
    // The table is not registered yet, so a failure here has to release it by hand. After
    // registerResource below that would be one release too many, as it releases the table itself
    // when it fails.
    if (!table->setParams(name)) {
        table->release();
        setOpenFailure(OpenFailure::NoMemory);
        return nullptr;
    }
    if (!registerResource(table)) {
        setOpenFailure(OpenFailure::NoMemory);
        return nullptr;
    }
    // The main index brings its inflection table; that needs the table to
    // stand in this source first.
    if (beginsWith(name, u"special_table=default", 21) && name.length() == 21)
        table->loadInflectionTable();
    setOpenFailure(OpenFailure::None);
    return table;
}

// Returns 0 on success, 11 for a missing argument, 12 when memory runs out, or else the status of
// attach. *out is cleared first, so it is null after every failure. On success the source owns the
// book and deletes it in its destructor.
int32_t openBookSource(RecordDatabase* database, uint32_t, ContentSource** out,
                       int32_t defaultCodePage) {
    if (out)
        *out = nullptr;
    if (!database || !out)
        return 11;
    VelaBook* book = new (std::nothrow) VelaBook();
    if (!book)
        return 12;
    const int32_t status = book->attach(database, defaultCodePage);
    if (status != 0) {
        delete book;
        return status;
    }
    BookFileSource* source = new (std::nothrow) BookFileSource(book, true);
    if (!source) {
        // The book owns the database now; closing the book closes both.
        delete book;
        return 12;
    }
    *out = source;
    return 0;
}

// True only for a cover stored in the book: one that coverInfo reports as generated counts as
// none. Cover 0 is a valid index, so a missing one is shown by -1.
bool hasBookCover(ContentSource* source, int32_t* index) {
    if (index)
        *index = -1;
    BookSource* book = source ? source->book() : nullptr;
    if (!book)
        return false;
    int32_t cover = -1;
    int32_t thumbnail = -1;
    bool generated = false;
    if (!book->coverInfo(&cover, &thumbnail, &generated) || cover < 0 || generated)
        return false;
    if (index)
        *index = cover;
    return true;
}

// Plain files.

FileData* FileData::create(Win32File* file) {
    // A missing file is treated like one whose size cannot be read. Sizes that do not fit in 32
    // bits are refused, because m_size and the offsets in read are 32-bit.
    const int64_t size = file ? file->size() : -1;
    if (size < 0 || size > 0xFFFFFFFFll)
        return nullptr;
    FileData* data = new (std::nothrow) FileData();
    if (!data)
        return nullptr;
    data->m_size = static_cast<uint32_t>(size);
    // An empty file leaves m_file null. data and read must therefore return before they reach the
    // file when there is nothing to read.
    data->m_file = size ? file : nullptr;
    return data;
}

// Loads the whole file on the first call and hands out the same buffer afterwards. The pointer
// belongs to this object and is valid only as long as it lives. An empty file succeeds with a null
// pointer and size 0.
bool FileData::data(const uint8_t** out, uint32_t* size) {
    if (out)
        *out = nullptr;
    if (size)
        *size = 0;
    if (m_size == 0)
        return true;
    if (!m_loaded) {
        try {
            m_buffer.resize(m_size);
        } catch (const std::bad_alloc&) {
            return false;
        }
        uint32_t done = 0;
        if (m_file->seek(0, FILE_BEGIN) == 0) {
            // One read may return fewer bytes than asked for, so reading goes on until the buffer
            // is full or a read gives nothing.
            while (done < m_size) {
                const uint32_t got = m_file->read(m_buffer.data() + done, m_size - done);
                if (got == 0)
                    break;
                done += got;
            }
        }
        if (done != m_size) {
            // The swap gives the memory back, which clear would not have to do. m_loaded stays
            // false, so the next call tries to load the file again.
            std::vector<uint8_t>().swap(m_buffer);
            return false;
        }
        m_loaded = true;
    }
    if (out)
        *out = m_buffer.data();
    if (size)
        *size = m_size;
    return true;
}

// Copies from the buffer once data has loaded it, and otherwise reads the file directly without
// filling the buffer. When a file read fails partway, the caller's buffer may already hold some of
// the bytes.
bool FileData::read(uint32_t offset, uint8_t* buffer, uint32_t count) {
    // The sum is made in 64 bits: offset 0xFFFFFFFF with count 2 would wrap to 1 in 32 bits and
    // pass the test.
    if (static_cast<uint64_t>(offset) + count > m_size || (!buffer && count))
        return false;
    if (count == 0)
        return true;
    if (m_loaded) {
        std::memcpy(buffer, m_buffer.data() + offset, count);
        return true;
    }
    // Each direct read seeks first, because the file position is shared with data and with the
    // book opened on the same file.
    if (m_file->seek(offset, FILE_BEGIN) != offset)
        return false;
    uint32_t done = 0;
    while (done < count) {
        const uint32_t got = m_file->read(buffer + done, count - done);
        if (got == 0)
            return false;
        done += got;
    }
    return true;
}

PlainFileSource::PlainFileSource(FileBookSource* book, Win32File* file, int32_t type)
    : m_book(book), m_file(file), m_type(type) {}

PlainFileSource::~PlainFileSource() {
    // The book was opened on the file, so it goes before the file does.
    delete m_book;
    delete m_file;
}

BookSource* PlainFileSource::book() {
    return m_book;
}

MarkupTokenizer* PlainFileSource::createTokenizer(int32_t) {
    // The mode asked for is ignored. Every type but kText gets the HTML tokenizer, kData included.
    return openTokenizer(m_type != kText, m_book, 0);
}

// A data file is a single resource, so the name or number given to openResource and openRecord
// does not matter. It is looked up as record 0, and a later open shares the first object and its
// loaded bytes.
BookResource* PlainFileSource::openData() {
    if (m_type != kData)
        return nullptr;
    if (BookResource* open = findResourceByRecord(0))
        return open;
    FileData* data = FileData::create(m_file);
    if (!data || !registerResource(data))
        return nullptr;
    return data;
}

BookResource* PlainFileSource::openResource(const WideString&) {
    return openData();
}

BookResource* PlainFileSource::openRecord(int32_t) {
    return openData();
}

// Until the source exists, each failure has to delete what was made so far, the book before the
// file. Once built, the source owns both and deletes them in its destructor.
ContentSource* openFileSource(const OebUrl& url, int32_t type, int32_t codePage) {
    EncodedString path;
    if (!path.assignUrl(url))
        return nullptr;
    auto* file = new (std::nothrow) Win32File();
    if (!file)
        return nullptr;
    if (!file->open(path, kOpenRead | kOpenExisting | kOpenShareRead)) {
        delete file;
        return nullptr;
    }
    auto* book = new (std::nothrow) FileBookSource();
    WideString name;
    name.assign(path);
    if (!book ||
        !book->open(file, false, name, codePage, type == PlainFileSource::kData ? 0 : -1)) {
        delete book;
        delete file;
        return nullptr;
    }
    // These are the kinds BookFileSource::createTokenizer tests for too: 2 for HTML and 1 for
    // plain text. A data file keeps the kind it got from open.
    if (type == PlainFileSource::kHtml)
        book->setTextKindValue(2);
    else if (type == PlainFileSource::kText)
        book->setTextKindValue(1);
    auto* source = new (std::nothrow) PlainFileSource(book, file, type);
    if (!source) {
        delete book;
        delete file;
    }
    return source;
}

// database must not be null, as it is cleared before anything is checked. Returns 12 when the path
// cannot be built and 11 when it is empty; type and creator are filled from the header only after
// a successful open.
int32_t openRecordFileByUrl(const OebUrl& url, RecordDatabase** database, uint32_t* type,
                            uint32_t* creator) {
    *database = nullptr;
    EncodedString path;
    path.setQuiet(true);
    if (!path.assignUrl(url))
        return 12;
    if (path.isEmpty())
        return 11;
    int32_t status = kDatabaseOk;
    *database = openRecordDatabase(
        &path, kDbOpenRead | kDbOpenReadHeader | kOpenExisting | kOpenShareRead, 0, 0, &status);
    // An open that fails without giving a status still has to return an error, so the general one
    // takes its place.
    if (!*database)
        return status ? status : kDatabaseCannotOpen;
    (*database)->headerInfo(nullptr, nullptr, nullptr, type, creator);
    return kDatabaseOk;
}
