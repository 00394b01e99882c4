/*
 * Opens a VELA or PalmDOC record database as a book and fills the metadata object that describes
 * it. openVelaBookInfo drives the work: openVelaBook opens the database, checks record 0 and
 * attaches a VelaBook, then record 0's header and EXTH values are converted to wide text and set
 * on a new VelaBookInfo. Ownership moves with each step, from the bare database to the book and
 * then to the info, so each failure path destroys only the outermost owner. Later metadata queries
 * fetch record 0 again, while the cover and the contents flag are looked up once, on first
 * request.
 */
#include "bookengine/vela/VelaBookInfo.h"

#include "bookengine/base/BigEndian.h"
#include "bookengine/base/CodePage.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/LanguageTable.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/reader/BookSource.h"
#include "bookengine/vela/VelaBook.h"
#include "bookengine/vela/VelaHeader.h"

#include <cmath>
#include <memory>
#include <new>
#include <vector>

namespace {

// Read access, open existing, shared reading.
constexpr uint32_t kBookOpenFlags = 0x29;

// A new NUL-terminated copy of text in a code page (delete[] by the caller);
// null when it can't be converted.
char16_t* newWideText(const uint8_t* bytes, uint32_t length, int32_t codePage) {
    // The conversion runs twice: a pass without an output buffer asks for the size, a second one
    // fills the buffer. Sizes count bytes, two to a 16-bit unit. Zero length skips both passes and
    // gives an empty text, which is not the same answer as null.
    std::vector<char16_t> units;
    if (length) {
        uint32_t size = 0;
        // An error counts only when a size came back with it; an error with size 0 goes on and
        // ends as an empty text.
        if (!codePageToWide(length, bytes, codePage, nullptr, &size) && size != 0)
            return nullptr;
        // An odd byte count can't be whole 16-bit units.
        if (size & 1)
            return nullptr;
        units.resize(size / 2);
        if (size && codePageToWide(length, bytes, codePage, units.data(), &size))
            return nullptr;
        // size was passed in again by address, so the text is cut to what the second pass reports.
        units.resize(size / 2);
    }
    // One unit more than the text, for the NUL; an empty text still gets an array of one unit.
    auto* text = new (std::nothrow) char16_t[units.size() + 1];
    if (!text)
        return nullptr;
    for (size_t i = 0; i < units.size(); ++i)
        text[i] = units[i];
    text[units.size()] = 0;
    return text;
}

// The result is a temporary in the callers below: its text() pointer is used within the same
// statement, because the temporary ends there.
WideCString toCString(const WideString& text) {
    return WideCString(static_cast<int>(text.length()), text.data());
}

// Record 0 of the database, held while the holder lives.
class Record0 {
public:
    // A null database and a failed fetch end alike, with data() null and size() 0, so callers need
    // one test only. Values found in the record have to be converted or copied while the holder is
    // in scope.
    explicit Record0(RecordDatabase* database)
        : m_database(database), m_record(database ? database->fetchRecord(0) : nullptr) {}
    ~Record0() {
        if (m_record)
            m_database->releaseRecord(m_record);
    }
    // A copy would give the same record back twice.
    Record0(const Record0&) = delete;
    Record0& operator=(const Record0&) = delete;
    const uint8_t* data() const { return m_record ? m_record->data() : nullptr; }
    uint32_t size() const { return m_record ? m_record->size() : 0; }

private:
    RecordDatabase* m_database;
    PdbRecord* m_record;
};

// Deletes one owner, never both: deleting the database after its book would delete it a second
// time. Both pointers are references and come back null.
void destroyOpened(VelaBook*& book, RecordDatabase*& database) {
    if (book) {
        delete book; // closes the database it owns
        book = nullptr;
        database = nullptr;
    } else {
        delete database;
        database = nullptr;
    }
}

} // namespace

// Any kind other than the three subscription ones, 0 included, counts as an ebook. The results are
// string literals, so nobody frees them.
const char16_t* velaMimeType(uint32_t bookKind) {
    switch (bookKind) {
    case 257:
        return u"application/x-pagewisp-subscription";
    case 258:
        return u"application/x-pagewisp-subscription-feed";
    case 259:
        return u"application/x-pagewisp-subscription-magazine";
    default:
        return u"application/x-pagewisp-ebook";
    }
}

int32_t openVelaBook(VelaBook** book, const char16_t* path, RecordDatabase** database) {
    if (!book || !database)
        return 2;
    // The path matters only when no database is handed in; with one, it isn't looked at.
    if (!path && !*database)
        return 2;
    bool madeDatabase = false;
    bool madeBook = false;
    if (!*database) {
        EncodedString encoded(path);
        int32_t error = 0;
        *database = openRecordDatabase(&encoded, kBookOpenFlags, 0, 0, &error);
        if (!*database)
            return 2;
        madeDatabase = true;
    }
    // The flags are captured by reference, so the lambda sees what this call has made up to the
    // moment it fails. A book or database handed in by the caller is left alone.
    auto fail = [&](int32_t status) {
        if (madeBook) {
            delete *book;
            *book = nullptr;
        }
        if (madeDatabase) {
            delete *database;
            *database = nullptr;
        }
        return status;
    };
    PdbRecord* zero = (*database)->fetchRecord(0);
    if (!zero)
        return fail(2);
    const uint8_t* data = zero->data();
    const uint32_t size = zero->size();
    const uint8_t* header = nullptr;
    // header stays null for a record 0 that is accepted without a VELA header. The encoding is
    // worked out before the record is released, because header and data point at its bytes.
    if (!data || !detectBookRecord0(*database, data, size, nullptr, nullptr, &header)) {
        (*database)->releaseRecord(zero);
        return fail(2);
    }
    // A book without a VELA header reads its text in code page 1252.
    const int32_t defaultEncoding =
        header ? static_cast<int32_t>(velaHeaderField(data, size, 12, kCodePage1252))
               : kCodePage1252;
    (*database)->releaseRecord(zero);
    if (!*book) {
        *book = new (std::nothrow) VelaBook();
        if (!*book)
            return fail(3);
        madeBook = true;
    }
    if ((*book)->attach(*database, defaultEncoding) != 0)
        return fail(3);
    return 0;
}

// ---------------------------------------------------------------------------
// VelaBookInfo

VelaBookInfo::VelaBookInfo(VelaBook* book, RecordDatabase* database)
    : m_book(book), m_database(database) {}

VelaBookInfo::~VelaBookInfo() {
    if (m_book)
        delete m_book; // closes its database
    else
        delete m_database;
    m_book = nullptr;
    m_database = nullptr;
}

// Looks the id up in a freshly fetched record 0 and converts the bytes in the header's code page,
// or 1252 when that field can't be read. The caller frees the array with delete[]. A missing or
// unconvertible value gives null, an empty one an empty text.
char16_t* VelaBookInfo::metadataText(int32_t id) {
    Record0 zero(m_database);
    if (!zero.data())
        return nullptr;
    uint32_t length = 0;
    const uint8_t* value =
        findExthValue(zero.data(), zero.size(), static_cast<uint32_t>(id), &length);
    if (!value)
        return nullptr;
    const int32_t codePage =
        static_cast<int32_t>(velaHeaderField(zero.data(), zero.size(), 12, kCodePage1252));
    return newWideText(value, length, codePage);
}

// Only a value of exactly 4 bytes is taken as a number, high byte first: 00 00 01 02 gives 258,
// and FF FF FF FF gives -1. The caller deletes the result; null means no such number.
int32_t* VelaBookInfo::metadataInt(int32_t id) {
    Record0 zero(m_database);
    if (!zero.data())
        return nullptr;
    uint32_t length = 0;
    const uint8_t* value =
        findExthValue(zero.data(), zero.size(), static_cast<uint32_t>(id), &length);
    if (!value || length != 4)
        return nullptr;
    return new (std::nothrow) int32_t(static_cast<int32_t>(readBigEndian32(value)));
}

// Unlike metadataText, an empty value gives null here.
IByteData* VelaBookInfo::metadataData(int32_t id) {
    Record0 zero(m_database);
    if (!zero.data())
        return nullptr;
    uint32_t length = 0;
    const uint8_t* value =
        findExthValue(zero.data(), zero.size(), static_cast<uint32_t>(id), &length);
    if (!value || length == 0)
        return nullptr;
    return new (std::nothrow) ByteData(static_cast<int>(length), value);
}

IByteData* VelaBookInfo::namedPosition(const char16_t* name) {
    if (wideTextEquals(-1, name, u"StartPositionId"))
        return BookPosition::valueToByteData(0);
    if (wideTextEquals(-1, name, u"EndPositionId"))
        return BookPosition::valueToByteData(m_textLength.value());
    return nullptr;
}

// The share of the text between two positions: 250 to 750 in a text of 1000 gives 0.5. Either end
// may equal the text length. An end before the start is not refused and gives a negative share.
float VelaBookInfo::rangeFraction(const BookPosition& start, const BookPosition& end) {
    const int64_t length = m_textLength.value();
    auto inside = [length](const BookPosition& p) {
        return p.isValid() && p.value() >= 0 && p.value() <= length;
    };
    // The test for a positive length also keeps the division below from dividing by zero.
    if (!m_textLength.isValid() || length <= 0 || !inside(start) || !inside(end))
        return kNoClippingLimit;
    // Divided as doubles, since a float can't hold every large position exactly; only the quotient
    // is narrowed.
    return static_cast<float>(static_cast<double>(end.value() - start.value()) /
                              static_cast<double>(length));
}

// Locations start at 1 and span 150 positions each, by integer division: 149 gives 298 / 300 + 1 =
// 1, 150 gives 300 / 300 + 1 = 2, and 1000 gives 7. The text length itself is accepted, which the
// book length relies on.
int64_t VelaBookInfo::locationOf(const BookPosition& position) {
    const int64_t p = position.value();
    if (!position.isValid() || p < 0 || !m_textLength.isValid() || p > m_textLength.value())
        return kNoPosition;
    return p * 2 / 300 + 1;
}

void VelaBookInfo::loadCover() {
    if (m_coverLoaded)
        return;
    // Set before the attempt, so a cover that can't be read is not tried again on each request.
    m_coverLoaded = true;
    // The record number is the sum of two values from the file and may point past the last record.
    if (!m_hasExth || m_coverRecord < 0 || !m_database ||
        m_coverRecord >= static_cast<int64_t>(m_database->recordCount()))
        return;
    PdbRecord* record = m_database->fetchRecord(static_cast<uint32_t>(m_coverRecord));
    if (!record)
        return;
    IByteData* probed = nullptr;
    if (record->data() && record->size() > 0)
        probed = new (std::nothrow) ByteData(static_cast<int>(record->size()), record->data());
    m_database->releaseRecord(record);
    if (!probed)
        return;
    std::unique_ptr<ImageInfo> image(ImageInfo::probe(probed));
    if (!image)
        return;
    // The probe's data object becomes the cover, owned by the info.
    IByteData* source = image->source();
    if (!source)
        return;
    // The info gets a ByteData of its own, filled by assignFrom, because image is destroyed when
    // this function returns.
    auto* cover = new (std::nothrow) ByteData();
    if (cover && cover->assignFrom(*source))
        setCover(cover);
    else
        delete cover;
}

IByteData* VelaBookInfo::cover() {
    loadCover();
    return BookInfo::cover();
}

bool VelaBookInfo::hasCover() {
    loadCover();
    return BookInfo::hasCover();
}

bool VelaBookInfo::hasTocPage() {
    if (!m_tocLoaded) {
        // Marked first, so the guide is searched once whatever the outcome. Without an EXTH block
        // or a book the base class keeps its own answer.
        m_tocLoaded = true;
        BookLocation location;
        if (m_hasExth && m_book &&
            m_book->findTarget(u"toc", 3, BookLocation::kGuideReference, &location, -1))
            setHasTocPage(location.position != -1);
    }
    return BookInfo::hasTocPage();
}

// Returns an info that the caller owns and that owns the book and its database, or null with the
// reason in status: openVelaBook's code, 2 for an unreadable header, 3 when record 0 or the info
// can't be had.
VelaBookInfo* openVelaBookInfo(const char16_t* path, int32_t* status) {
    int32_t ignored = 0;
    // A caller may pass no status; the local takes its place, so later writes need no test.
    if (!status)
        status = &ignored;
    VelaBook* book = nullptr;
    RecordDatabase* database = nullptr;
    *status = openVelaBook(&book, path, &database);
    if (*status != 0)
        return nullptr;
    PdbRecord* zero = database->fetchRecord(0);
    if (!zero || !zero->data()) {
        // The record goes back before destroyOpened deletes the database it came from.
        if (zero)
            database->releaseRecord(zero);
        destroyOpened(book, database);
        *status = 3;
        return nullptr;
    }
    const uint8_t* record0 = zero->data();
    const uint32_t size = zero->size();
    VelaHeaderInfo header;
    if (!readVelaHeader(database, record0, size, &header)) {
        database->releaseRecord(zero);
        destroyOpened(book, database);
        *status = 2;
        return nullptr;
    }
    // From here on the info owns both objects and no later step fails: a value that can't be read
    // is just left unset.
    auto* info = new (std::nothrow) VelaBookInfo(book, database);
    if (!info) {
        database->releaseRecord(zero);
        destroyOpened(book, database);
        *status = 3;
        return nullptr;
    }
    const int32_t codePage = header.hasHeader ? header.textEncoding : kCodePage1252;
    int64_t textLength = 0;
    WideCString fullName;
    bool hasFullName = false;
    uint16_t dictionaryPair = 0xFFFF;
    const char16_t* languageCode = nullptr;
    uint32_t languageLength = 0;
    if (header.hasHeader) {
        // Older headers take none of these fields: the text length stays 0, and no full name,
        // language or dictionary pair is set.
        if (header.fileVersion >= 3) {
            // Offset and length are compared in 64 bits: in 32 a huge offset
            // plus a small length would wrap and pass.
            if (header.fullNameOffset != 0 &&
                fieldFits(header.fullNameOffset, header.fullNameLength, size)) {
                std::unique_ptr<char16_t[]> text(
                    newWideText(record0 + header.fullNameOffset, header.fullNameLength, codePage));
                // An empty name is no name: the database name stands instead.
                if (text && text[0]) {
                    fullName.assign(text.get());
                    hasFullName = true;
                }
            }
            textLength = header.textLength;
            if (header.locale != 0)
                languageCode = languageCodeForId(header.locale, &languageLength);
            // An absent field reads as 0xFFFFFFFF too, so a short header counts as no dictionary.
            if (velaHeaderField(record0, size, 24, 0xFFFFFFFF) != 0xFFFFFFFF) {
                const uint32_t input = velaHeaderField(record0, size, 80, 0);
                const uint32_t output = velaHeaderField(record0, size, 84, 0);
                // Input 9 and output 9 give 0x0909. The pair is used only to tell a dictionary
                // from a plain book: 0xFFFF and 0 both mean none.
                dictionaryPair = static_cast<uint16_t>((input << 8) | (output & 0x3FF));
            }
        }
        // Unique id: the database name, ":", the header's id in 8 hex digits.
        const char* name = database->name();
        const uint32_t nameLength = database->nameLength();
        std::unique_ptr<char16_t[]> wideName(
            newWideText(reinterpret_cast<const uint8_t*>(name), nameLength, 20105));
        if (wideName) {
            std::u16string id(wideName.get());
            static const char16_t kHex[] = u"0123456789ABCDEF";
            id += u':';
            // From the top four bits down, so leading zeros are kept: 0x1A2F becomes 00001A2F.
            for (int shift = 28; shift >= 0; shift -= 4)
                id += kHex[(header.uniqueId >> shift) & 0xF];
            info->setUniqueId(id.c_str());
        }
        info->setExthFlags(header.exthFlags);
    }
    // Text positions are 32-bit signed numbers in the book's own calls.
    if (textLength > INT32_MAX)
        textLength = INT32_MAX;
    if (languageCode) {
        WideCString code(static_cast<int>(languageLength), languageCode);
        info->setLanguage(code.text());
    }
    info->setMimeType(velaMimeType(header.bookKind));
    info->setIsDictionary(dictionaryPair != 0xFFFF && dictionaryPair != 0);

    BookExthMetadata exth;
    const bool hasExth = readBookExthMetadata(database, &exth);
    info->setHasExth(hasExth);
    if (hasExth) {
        info->setAuthor(toCString(exth.author).text());
        info->setCatalogueId(toCString(exth.catalogueId).text());
        info->setPublisher(toCString(exth.publisher).text());
        // A limit outside 0 to 100 is dropped and the info keeps its default.
        if (exth.clippingLimit >= 0 && exth.clippingLimit <= 100)
            info->setClippingPercentage(exth.clippingLimit);
        // The cover is numbered from the first image record: first image 120 and cover 3 give
        // record 123. Both -1 and a low half of 0xFFFF mean no cover.
        const uint16_t cover = static_cast<uint16_t>(exth.cover);
        if (header.hasHeader && header.fileVersion >= 3 && header.firstImageRecord != 0xFFFF &&
            exth.cover != -1 && cover != 0xFFFF) {
            // In 64 bits; checked against the record count when it is read.
            info->setCoverRecord(static_cast<int64_t>(header.firstImageRecord) + cover);
        }
    }
    // The title comes from the first source that has one: the EXTH updated title, the header's
    // full name, the database name.
    if (!exth.updatedTitle.isEmpty()) {
        info->setTitle(toCString(exth.updatedTitle).text());
    } else if (hasFullName) {
        info->setTitle(fullName.text());
    } else {
        std::unique_ptr<char16_t[]> name(
            newWideText(reinterpret_cast<const uint8_t*>(database->name()), database->nameLength(),
                        kCodePage1252));
        if (name)
            info->setTitle(name.get());
    }
    info->setSample(hasExth && exth.sample);
    // Has to come before the book length: locationOf refuses positions past the info's text
    // length. A text of 45000 gives 90000 / 300 + 1 = 301 locations.
    info->setTextLength(BookPosition(textLength));
    info->setBookLength(info->locationOf(BookPosition(textLength)));
    // Nothing below reads record0 any more; metadataText fetches and releases the record for
    // itself.
    database->releaseRecord(zero);
    std::unique_ptr<char16_t[]> date(info->metadataText(106));
    if (date)
        info->setPublicationDate(date.get());
    *status = 0;
    return info;
}
