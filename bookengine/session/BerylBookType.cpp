/*
 * Opens a Beryl book file and presents it as a book info or as a document. openBerylBook creates
 * the stream and the book reading from it; a BerylBookInfo takes over both and a BerylDocument
 * takes over the info, so deleting the outermost object closes the file. fillFromMetadata copies
 * the book's metadata into the info once at opening, and the end position set there is the basis
 * for fractions, locations and moves. Status 0 means success, 2 that the book could not be opened
 * or read, and 3 that the document could not be allocated.
 */
#include "bookengine/session/BerylBookType.h"

#include "bookengine/beryl/BinXMLStream.h"
#include "bookengine/beryl/BylBook.h"

#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>

namespace {

const char16_t kMimeType[] = u"application/x-beryl-ebook";

// The whole text as a decimal 64-bit integer: leading white space and a sign
// allowed, at least one digit, nothing after the digits.
bool parseWholeInt64(const std::string& text, int64_t& out) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return false;
    uint64_t value = 0;
    // The negative range reaches one further, so that INT64_MIN can be parsed.
    const uint64_t limit = negative ? uint64_t{INT64_MAX} + 1 : uint64_t{INT64_MAX};
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Tested before multiplying, so value cannot overflow. With value 922337203685477580 and
        // the positive limit, a digit 7 still passes, while for 8 the quotient is one lower and
        // the text is refused.
        if (value > (limit - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    // Negating in unsigned arithmetic also works for INT64_MIN, whose magnitude has no positive
    // int64_t.
    out = negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
    return true;
}

// A new wide text of UTF-8 bytes (delete[] by the caller).
char16_t* wideOfUtf8(const std::string& bytes) {
    return utf8ToWide(bytes.c_str());
}

// The wide text is freed on return, so a setter passed here must not keep the pointer. The
// exception ends in openBerylBookInfo, which then fails the whole opening.
void setFromUtf8(BookInfo& info, void (BookInfo::*setter)(const char16_t*),
                 const std::string& value) {
    std::unique_ptr<char16_t[]> wide(wideOfUtf8(value));
    if (!wide)
        throw std::bad_alloc();
    (info.*setter)(wide.get());
}

// The file name of a path without its folder ("/" or "\") and last extension.
std::u16string titleOfPath(const char16_t* path) {
    std::u16string text(path);
    // The folder goes first, so a dot in its name cannot cut the title: "/my.books/novel" gives
    // "novel" and "C:\books\a.b.byl" gives "a.b".
    size_t slash = text.find_last_of(u"/\\");
    if (slash != std::u16string::npos)
        text.erase(0, slash + 1);
    size_t dot = text.rfind(u'.');
    if (dot != std::u16string::npos)
        text.erase(dot);
    // Through UTF-8 and back, as every other text of the info.
    ScopedUtf8Text utf8(text.c_str());
    ScopedWideText wide(utf8.text() ? utf8.text() : "");
    return wide.text() ? std::u16string(wide.text()) : std::u16string();
}

void fillFromMetadata(BerylBookInfo& info, BylReader::BYLBook& book, const char16_t* path) {
    const std::string title = book.metadata("Title");
    if (title.empty())
        info.setTitle(titleOfPath(path).c_str());
    else
        setFromUtf8(info, &BookInfo::setTitle, title);
    setFromUtf8(info, &BookInfo::setCatalogueId, book.metadata("QRID"));
    setFromUtf8(info, &BookInfo::setUniqueId, book.metadata("GUID"));
    setFromUtf8(info, &BookInfo::setLanguage, book.metadata("base_language"));
    info.setMimeType(kMimeType);
    setFromUtf8(info, &BookInfo::setAuthor, book.metadata("Authors"));
    info.setSample(book.metadata("Sample") == "1");
    int64_t clipping = 0;
    // A limit that is no whole number or lies outside 0 to 100 is ignored, and the info keeps the
    // value it had.
    if (parseWholeInt64(book.metadata("ClippingLimit"), clipping) && clipping >= 0 &&
        clipping <= 100)
        info.setClippingPercentage(clipping);
    info.setHasTocPage(!book.metadata("firstTOCPage").empty());
    int64_t length = 0;
    // Without a readable length the end position stays unset, and the methods that measure against
    // it have nothing to work with.
    if (parseWholeInt64(book.metadata("bookLength"), length)) {
        // Positions of this format are 32-bit.
        if (length > INT32_MAX)
            length = INT32_MAX;
        if (length < INT32_MIN)
            length = INT32_MIN;
        info.setEndPosition(BookPosition(length));
        // The same formula as in locationOf, so the book length equals the location of the end
        // position: 1000 gives 3000 / 100 + 1 = 31.
        info.setBookLength(length * 3 / 100 + 1);
    }
}

} // namespace

// Both pointers are read as well as written: a non-null stream or book is used as it is, so
// callers start with nullptr. On a failure after the argument check both are closed and nulled,
// including ones passed in.
int32_t openBerylBook(const char16_t* path, BylReader::BYLBook** book,
                      BinXML::FileStream** stream) {
    if (!path || !book || !stream)
        return 2;
    try {
        if (!*stream) {
            ScopedUtf8Text utf8(path);
            *stream = new (std::nothrow) BinXML::FileStream();
            // A stream that did not open is closed but kept for the moment; the isOpen tests below
            // then lead to the common cleanup.
            if (*stream && (!utf8.text() || !(*stream)->open(utf8.text())))
                (*stream)->close();
        }
        // The book is given a reference to the stream, so the stream has to outlive it.
        if (*stream && (*stream)->isOpen() && !*book)
            *book = new (std::nothrow) BylReader::BYLBook(**stream);
        if (*stream && (*stream)->isOpen() && *book)
            return 0;
    } catch (...) {
    }
    closeBerylBook(stream, book);
    return 2;
}

// The book goes before the stream it reads from. Exceptions from releasing chunks are swallowed so
// that both deletes still happen, and the nulled pointers make a second call harmless. The
// arguments come in the opposite order to openBerylBook.
void closeBerylBook(BinXML::FileStream** stream, BylReader::BYLBook** book) {
    if (book && *book) {
        try {
            (*book)->releaseChunks(true);
        } catch (...) {
        }
        delete *book;
        *book = nullptr;
    }
    if (stream && *stream) {
        (*stream)->close();
        delete *stream;
        *stream = nullptr;
    }
}

BerylBookInfo::BerylBookInfo(BinXML::FileStream* stream, BylReader::BYLBook* book)
    : m_stream(stream), m_book(book) {}

BerylBookInfo::~BerylBookInfo() {
    closeBerylBook(&m_stream, &m_book);
}

// The three lookups by number find nothing for this format; values are reached by name through
// namedPosition.
char16_t* BerylBookInfo::metadataText(int32_t) {
    return nullptr;
}

int32_t* BerylBookInfo::metadataInt(int32_t) {
    return nullptr;
}

IByteData* BerylBookInfo::metadataData(int32_t) {
    return nullptr;
}

IByteData* BerylBookInfo::namedPosition(const char16_t* name) {
    if (!m_book || !name)
        return nullptr;
    ScopedUtf8Text key(name);
    if (!key.text())
        return nullptr;
    // The book's own metadata comes first; the two names below are computed only when the book has
    // no such key.
    if (m_book->hasMetadata(key.text())) {
        const std::string value = m_book->metadata(key.text());
        // The value ends at its first NUL byte, if it has one.
        const size_t length =
            value.find('\0') == std::string::npos ? value.size() : value.find('\0');
        return new (std::nothrow) ByteData(static_cast<int>(length), value.data());
    }
    if (std::strcmp(key.text(), "StartPositionId") == 0)
        return BookPosition::valueToByteData(0);
    if (std::strcmp(key.text(), "EndPositionId") == 0)
        return BookPosition::valueToByteData(m_endPosition.value());
    return nullptr;
}

// Goes through namedPosition, so the two computed positions are found here as well. A key with an
// empty value gives an empty text, not null. The caller frees the result with delete[].
char16_t* BerylBookInfo::namedMetadataText(const char16_t* name) {
    std::unique_ptr<IByteData> data(namedPosition(name));
    if (!data)
        return nullptr;
    std::string bytes;
    if (data->data() && data->size() > 0)
        bytes.assign(reinterpret_cast<const char*>(data->data()),
                     static_cast<size_t>(data->size()));
    return wideOfUtf8(bytes);
}

// Null stands for an unknown name as well as for a value that is not a whole number; the caller
// deletes the result.
int32_t* BerylBookInfo::namedMetadataInt(const char16_t* name) {
    std::unique_ptr<char16_t[]> text(namedMetadataText(name));
    int32_t value = 0;
    if (!text || !parseWholeInt(text.get(), &value))
        return nullptr;
    return new (std::nothrow) int32_t(value);
}

float BerylBookInfo::rangeFraction(const BookPosition& start, const BookPosition& end) {
    const int64_t length = m_endPosition.value();
    if (length <= 0 || start.value() < 0 || start.value() > length || end.value() < 0 ||
        end.value() > length)
        return -1.1f;
    return static_cast<float>(static_cast<double>(end.value() - start.value()) /
                              static_cast<double>(length));
}

int64_t BerylBookInfo::locationOf(const BookPosition& position) {
    const int64_t p = position.value();
    if (p < 0 || p > m_endPosition.value())
        return kNoPosition;
    // Locations count from 1: positions 0 to 33 give 1, and 34 gives 102 / 100 + 1 = 2.
    return p * 3 / 100 + 1;
}

void BerylBookInfo::loadCover() {
    if (m_coverLoaded)
        return;
    // Set before the attempt, so a missing or unreadable cover is not tried again on each call.
    m_coverLoaded = true;
    if (!m_book)
        return;
    try {
        const std::string data = m_book->coverData();
        if (data.empty())
            return;
        // The probe only decides whether the bytes are an image. It is handed its own ByteData,
        // and the cover gets a second one.
        ByteData* probed = new ByteData(static_cast<int>(data.size()), data.data());
        std::unique_ptr<ImageInfo> image(ImageInfo::probe(probed));
        if (image)
            setCover(new ByteData(static_cast<int>(data.size()), data.data()));
    } catch (const std::exception&) {
        // No cover then; the rest of the info stays as it was.
    }
}

// cover and hasCover both load first, so their answers do not depend on which is asked first.
IByteData* BerylBookInfo::cover() {
    loadCover();
    return BookInfo::cover();
}

bool BerylBookInfo::hasCover() {
    loadCover();
    return BookInfo::hasCover();
}

BerylBookInfo* openBerylBookInfo(const char16_t* path, int32_t* status) {
    int32_t ignored = 0;
    if (!status)
        status = &ignored;
    *status = 0;
    BylReader::BYLBook* book = nullptr;
    BinXML::FileStream* stream = nullptr;
    *status = openBerylBook(path, &book, &stream);
    if (*status != 0)
        return nullptr;
    BerylBookInfo* info = nullptr;
    try {
        info = new BerylBookInfo(stream, book);
        fillFromMetadata(*info, *book, path);
    } catch (const std::exception&) {
        *status = 2;
        // Once constructed, the info owns stream and book, so exactly one of the two ways may free
        // them; doing both would delete them twice.
        if (info)
            delete info;
        else
            closeBerylBook(&stream, &book);
        return nullptr;
    }
    return info;
}

// Takes over the info. The path is kept because coverImage opens the file anew.
BerylDocument::BerylDocument(BerylBookInfo* info, const char16_t* path)
    : m_info(info), m_path(path) {}

BerylDocument::~BerylDocument() {
    delete m_info;
}

// Works on a stream and book of its own, leaving those of the info untouched. Null is the answer
// for a failed opening, empty image data or an exception.
ImageInfo* BerylDocument::coverImage(int32_t index) {
    BylReader::BYLBook* book = nullptr;
    BinXML::FileStream* stream = nullptr;
    ImageInfo* result = nullptr;
    if (openBerylBook(m_path.text(), &book, &stream) == 0) {
        try {
            const std::string data = book->imageData(index);
            if (!data.empty())
                result = ImageInfo::probe(new ByteData(static_cast<int>(data.size()), data.data()));
        } catch (const std::exception&) {
            result = nullptr;
        }
    }
    closeBerylBook(&stream, &book);
    return result;
}

// openView is defined beside the view (BerylView.cpp), openTextScan beside
// the text scan (BerylTextScan.cpp).

BookPosition BerylDocument::moveByFraction(const BookPosition& position, float fraction) {
    const int64_t length = m_info ? m_info->endPosition().value() : kNoPosition;
    const int64_t p = position.value();
    // The comparisons of fraction are negated so that NaN is refused too.
    if (length <= 0 || !position.isValid() || p < 0 || p > length || !(fraction >= -1.0f) ||
        !(fraction <= 1.0f))
        return BookPosition();
    const int64_t moved = p + static_cast<int64_t>(static_cast<double>(fraction) * length);
    // Moves past either end stop there: with length 1000, 900 moved by 0.25 gives 1150 and so
    // 1000, and 200 moved by -0.5 gives -300 and so 0.
    return BookPosition(moved < 0 ? 0 : (moved > length ? length : moved));
}

IBookInfo* BerylBookType::openBook(const char16_t* path, int32_t* status) {
    return openBerylBookInfo(path, status);
}

IDocument* BerylBookType::openDocument(const char16_t* path, int32_t* status) {
    int32_t ignored = 0;
    // A status variable is needed even if the caller wants none, because the result is judged by
    // it below.
    if (!status)
        status = &ignored;
    BerylBookInfo* info = openBerylBookInfo(path, status);
    if (*status != 0)
        return nullptr;
    BerylDocument* document = info ? new (std::nothrow) BerylDocument(info, path) : nullptr;
    if (!document) {
        *status = 3;
        // No document has taken over the info, so it is freed here, which also closes the file.
        delete info;
        return nullptr;
    }
    return document;
}
