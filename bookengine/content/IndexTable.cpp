/*
 * Opens an index of a book as a counted resource that its content source finds again by its
 * parameter text. open and openNamed bind the reader and the book, on which language, isMainIndex
 * and the inflection look-ups then rely. loadInflectionTable fetches a second table through the
 * source, and the reference to it is kept until close or the destructor. The two NCX functions
 * instead open a table for a single look-up and let a small guard release it.
 */
#include "bookengine/content/IndexTable.h"

#include <cstring>

#include "bookengine/base/CodePage.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/content/DictionaryTables.h"
#include "bookengine/vela/IndexTagReader.h"
#include "bookengine/vela/VelaBook.h"

namespace {

bool beginsWith(const WideString& text, const char16_t* prefix, uint32_t n) {
    return text.length() >= n && std::memcmp(text.data(), prefix, n * sizeof(char16_t)) == 0;
}

} // namespace

bool parseDecimalParameter(const char16_t* text, uint32_t length, int64_t* value) {
    if (!text || length == 0)
        return false;
    uint32_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == length)
        return false;
    int64_t n = 0;
    for (; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        n = n * 10 + (text[i] - '0');
        // Checked after each digit, so n never nears the 64-bit limit; the bound is on the digits
        // alone, and "-4294967295" still passes.
        if (n > 0xFFFFFFFFll)
            return false;
    }
    *value = negative ? -n : n;
    return true;
}

ContentSource* IndexTable::source() const {
    // Only content sources take resources in.
    return static_cast<ContentSource*>(registry());
}

IndexTable::~IndexTable() {
    if (m_inflection)
        m_inflection->release();
    m_inflection = nullptr;
    m_reader.close();
}

bool IndexTable::open(VelaBook* book, uint16_t headerRecord, OpenFailure* failure) {
    auto fail = [failure](OpenFailure why) {
        if (failure)
            *failure = why;
        return false;
    };
    if (!book || !book->database())
        return fail(OpenFailure::NoSuchIndex);
    if (headerRecord == 0xFFFF || headerRecord >= book->database()->recordCount())
        return fail(OpenFailure::NoSuchRecord);
    // IndexReader::open returns true on failure; the reader is then closed again, and the book is
    // not taken over.
    if (m_reader.open(book->database(), headerRecord)) {
        m_reader.close();
        return fail(OpenFailure::NotAnIndex);
    }
    // findIndexKey adds this base to the numbers a naming index stores. The cast makes 0xFFFF into
    // -1.
    m_reader.setBaseRecord(static_cast<int16_t>(book->firstNonBookRecord()));
    m_book = book;
    m_textCodePage = book->textEncoding();
    if (failure)
        *failure = OpenFailure::None;
    return true;
}

bool IndexTable::openNamed(VelaBook* book, const WideString& name, uint32_t mode) {
    if (!book || mode > 2)
        return false;
    if (!book->openNamedIndex(name.data(), name.length(), mode, m_reader)) {
        m_reader.close();
        return false;
    }
    m_book = book;
    m_textCodePage = book->textEncoding();
    return true;
}

bool IndexTable::data(const uint8_t** out, uint32_t* size) {
    if (out)
        *out = nullptr;
    if (size)
        *size = 0;
    return true;
}

bool IndexTable::setParams(const WideString& params) {
    if (params.isEmpty())
        return true;
    WideString copy;
    // The text goes into a copy first, so a failed append leaves the old parameters in place.
    if (!copy.append(params))
        return false;
    m_params = copy;
    m_hasParams = true;
    return true;
}

int32_t IndexTable::compareParams(const WideString& request) const {
    // The counts are the prefix lengths in UTF-16 units; "key_table" is tested without "=", so
    // longer words that begin with it are compared here too.
    if (beginsWith(request, u"table=", 6) || beginsWith(request, u"special_table=", 14) ||
        beginsWith(request, u"key_table", 9)) {
        if (!m_hasParams)
            return 1;
        const int c = request.compare(m_params);
        return c == 0 ? 0 : (c < 0 ? -1 : 1);
    }
    if (beginsWith(request, u"tableid=", 8)) {
        int64_t n = 0;
        if (!m_reader.isOpen() ||
            !parseDecimalParameter(request.data() + 8, request.length() - 8, &n))
            return 1;
        // With header record 95, "tableid=80" gives -1 and "tableid=120" gives 1, the same answer
        // as for a text that is no number.
        const int64_t own = m_reader.headerRecordNumber();
        return n == own ? 0 : (n < own ? -1 : 1);
    }
    return 1;
}

uint16_t IndexTable::language() const {
    const uint16_t own = m_reader.language();
    if (own != 0xFFFF || !m_book)
        return own;
    // For the main index the input language of the book's pair goes before its general language; 0
    // and 0xFFFF both count as unset.
    if (isMainIndex()) {
        uint16_t input = 0;
        uint16_t output = 0;
        m_book->languagePair(&input, &output);
        if (input != 0 && input != 0xFFFF)
            return input;
    }
    return m_book->languageId();
}

bool IndexTable::isMainIndex() const {
    return m_book && m_reader.isOpen() && m_reader.headerRecordNumber() == m_book->indexRecord(0);
}

void IndexTable::close() {
    m_reader.close();
    if (m_inflection)
        m_inflection->release();
    m_inflection = nullptr;
}

bool IndexTable::loadInflectionTable() {
    // Only a table that was found is kept, so after a failure the next call asks the source again.
    if (m_inflection)
        return true;
    if (!isMainIndex() || !source())
        return false;
    IndexTable* found = toIndexTable(source()->openResource(WideString(u"special_table=inflex")));
    // A book whose inflection index is its main index would make the table
    // hold itself and never be freed.
    if (found == this) {
        // Gives back the reference that openResource handed over.
        found->release();
        return false;
    }
    m_inflection = found;
    return m_inflection != nullptr;
}

bool IndexTable::searchInflected(const WideString& word, bool compound,
                                 std::vector<IndexPosition>& out) {
    std::vector<IndexSearchResult> results;
    const bool result = lookupWithInflection(this, reinterpret_cast<const uint8_t*>(word.data()),
                                             word.length() * 2, results, compound, kCodePageUtf16);
    // Positions are appended to what out already holds, and even when the search's result is
    // false.
    for (const IndexSearchResult& found : results)
        out.push_back(found.position);
    return result;
}

bool IndexTable::formatUrl(WideString& out) const {
    out.setEmpty();
    if (!source())
        return false;
    OebUrl url = source()->address();
    if (!url.setDollarText(m_params))
        return false;
    return OebUrl::formatWithFragment(out, url);
}

namespace {

constexpr uint32_t kNcxIndexKind = 2;

// The first values of a tag of the reader's entry; false when absent.
bool readTag(IndexTagReader& tags, uint32_t tag, uint32_t* values, uint32_t count) {
    uint32_t length = 0;
    uint32_t perEntry = 0;
    // The rewind lets a caller read tags in whatever order it likes; each step returns true on
    // failure and stops the chain.
    return !tags.rewind() && !tags.findTag(tag, &length, &perEntry) &&
           !tags.readValues(values, count, false);
}

// Holds the NCX index for one look-up and releases it on whichever return path the function takes.
class NcxTable {
public:
    explicit NcxTable(ContentSource* source) {
        uint16_t record = 0xFFFF;
        m_table = source ? source->openSpecialIndex(kNcxIndexKind, &record) : nullptr;
    }
    ~NcxTable() {
        if (m_table)
            m_table->release();
    }
    NcxTable(const NcxTable&) = delete;
    NcxTable& operator=(const NcxTable&) = delete;
    IndexReader* reader() const { return m_table ? m_table->reader() : nullptr; }

private:
    IndexTable* m_table = nullptr;
};

} // namespace

bool ncxEntryText(WideString& out, int32_t entry, ContentSource* source) {
    out.setEmpty();
    NcxTable ncx(source);
    IndexReader* reader = ncx.reader();
    if (!reader || entry < 0)
        return false;
    const IndexPosition position = reader->positionOf(entry);
    IndexTagReader tags(*reader);
    uint32_t values[2] = {0, 0};
    if (position.entry < 0 || tags.readTagTable() || tags.setEntry(position) ||
        !readTag(tags, 6, values, 2))
        return false;
    // Tag 6 holds both offset and length, so the text is read by length, unlike tag 7 below, which
    // gives an offset alone.
    if (reader->readCncxText(values[0], values[1], out))
        out.setEmpty(); // an unreadable text counts as missing
    return false;
}

bool ncxEntryKeyAndText(WideString& key, WideString& text, int32_t entry, ContentSource* source) {
    key.setEmpty();
    text.setEmpty();
    NcxTable ncx(source);
    IndexReader* reader = ncx.reader();
    if (!reader || entry < 0)
        return false;
    // Entries are counted from record 1, entry 0, so entry 0 stays there and larger numbers move
    // forward.
    IndexPosition position{1, 0};
    if (reader->entryTotal() == 0 || reader->moveBy(entry, position) != 0)
        return false; // past the end
    // A key that cannot be read is left empty and the text is still tried.
    if (reader->readEntryKey(key, position))
        key.setEmpty();
    IndexTagReader tags(*reader);
    uint32_t offset = 0;
    if (tags.readTagTable() || tags.setEntry(position) || !readTag(tags, 7, &offset, 1))
        return false;
    if (reader->readCncxString(offset, text, false))
        text.setEmpty();
    return false;
}
