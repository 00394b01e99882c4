/*
 * Opens one index of a book, by header record or by name, and answers questions about it: its
 * language, whether it is the book's main index, and whether a request means this table. Both ways
 * of opening set the book and its code page only once the reader is open. A second table for
 * inflections is fetched on demand through the source and held by a reference that close and the
 * destructor give back.
 */
#include "bookengine/script/IndexTable.h"

#include <cstring>

#include "bookengine/vela/RecordDatabase.h"
#include "bookengine/vela/VelaBook.h"

namespace {

// The length is tested first so that memcmp does not read past a short text; n counts 16-bit
// units, not bytes.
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
        // Testing after each digit keeps n within 32 bits, so the next multiplication by ten can't
        // overflow 64. "4294967295" passes, "4294967296" is refused at its last digit, and a minus
        // sign gives the same range below zero.
        if (n > 0xFFFFFFFFll)
            return false;
    }
    *value = negative ? -n : n;
    return true;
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
    // The reader's open returns nonzero for failure, the opposite of this method.
    if (m_reader.open(book->database(), headerRecord)) {
        m_reader.close();
        return fail(OpenFailure::NotAnIndex);
    }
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
    // The copy is made first, so that when memory runs out the earlier parameters stay in force.
    WideString copy;
    if (!copy.append(params))
        return false;
    m_params = copy;
    m_hasParams = true;
    return true;
}

int32_t IndexTable::compareParams(const WideString& request) const {
    // These requests are compared as whole texts, prefix included, with what setParams stored.
    if (beginsWith(request, u"table=", 6) || beginsWith(request, u"special_table=", 14) ||
        beginsWith(request, u"key_table", 9)) {
        if (!m_hasParams)
            return 1;
        const int c = request.compare(m_params);
        return c == 0 ? 0 : (c < 0 ? -1 : 1);
    }
    // The number is compared with the header record: for a table at record 12, "tableid=12" gives
    // 0, "tableid=11" gives -1 and "tableid=x" gives 1.
    if (beginsWith(request, u"tableid=", 8)) {
        int64_t n = 0;
        if (!m_reader.isOpen() ||
            !parseDecimalParameter(request.data() + 8, request.length() - 8, &n))
            return 1;
        const int64_t own = m_reader.headerRecordNumber();
        return n == own ? 0 : (n < own ? -1 : 1);
    }
    return 1;
}

uint16_t IndexTable::language() const {
    const uint16_t own = m_reader.language();
    if (own != 0xFFFF || !m_book)
        return own;
    // 0xFFFF from the reader leads to the book: the main index prefers the input language of the
    // book's pair, and falls back to the book's own language when that is 0 or 0xFFFF.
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
    return m_book && m_reader.isOpen() &&
           m_reader.headerRecordNumber() == m_book->indexRecord(0);
}

void IndexTable::close() {
    m_reader.close();
    if (m_inflection)
        m_inflection->release();
    m_inflection = nullptr;
}

bool IndexTable::loadInflectionTable() {
    if (m_inflection)
        return true;
    if (!isMainIndex() || !source())
        return false;
    // A failed load leaves the pointer null, so the next call tries again.
    m_inflection = toIndexTable(source()->openResource(WideString(u"special_table=inflex")));
    return m_inflection != nullptr;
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
