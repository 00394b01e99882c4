/*
 * Keeps a stack of open elements in three arrays that must stay in step: words with one run per
 * element, the texts those runs refer to by index, and one resolved state per element. Pushing
 * appends to all three, and popping reads the last run's trailer to know how much to cut from
 * each. Saving writes the words and the texts; loading reads them back, checks the runs before
 * anything walks them, and only then resolves the states from the outermost element inwards,
 * reading each run through a tag adapter.
 */
#include "bookengine/markup/ElementTable.h"

#include "bookengine/base/ByteStream.h"
#include "bookengine/base/CodePage.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/markup/AttributeValue.h"
#include "bookengine/markup/HtmlNameIds.h"
#include "bookengine/markup/HtmlNames.h"

#include <cstring>
#include <vector>

namespace {

// The upper half of a two-word attribute's first word. Text indexes stop at 0xFFFE, so the two
// forms cannot be mistaken for each other.
constexpr uint32_t kNotText = 0xFFFF0000u;

// Tag 5 with 6 words and 1 text gives 0x01060005. Length and text count are cut to 8 bits, so
// callers must keep both at 255 or less.
uint32_t headerWord(uint32_t tag, uint32_t length, uint32_t texts) {
    return (tag & 0xFFFFu) | (length & 0xFFu) << 16 | (texts & 0xFFu) << 24;
}
// Forward walks add this to their index, so a length of 0 would hold them in place for ever;
// checkRuns refuses anything under 3.
uint32_t runLength(uint32_t header) {
    return (header >> 16) & 0xFFu;
}
uint32_t textsOf(uint32_t header) {
    return header >> 24;
}

// Names a run may hold as attributes: attribute names, and the tag names
// with a text value that tags carry as attributes too (the TITLE of an A).
bool isStoredAttribute(uint32_t id) {
    return id != 0 && id <= kHtmlNameCount &&
           (htmlNameFlags(id) & (kHtmlAttributeName | kHtmlTextValued)) != 0;
}

} // namespace

ElementTable::ElementTable() : m_words(4), m_texts(4), m_states(1) {}

ElementTable::~ElementTable() = default;

void ElementTable::takeFrom(ElementTable& other) {
    m_words.takeFrom(other.m_words);
    m_texts.takeFrom(other.m_texts);
    m_states.takeFrom(other.m_states);
}

void ElementTable::clear() {
    m_words.clear();
    m_texts.clear();
    m_states.clear();
}

bool ElementTable::assign(const ElementTable& other) {
    if (&other == this)
        return true;
    // A copy that fails half way would leave runs without their texts or states, so everything is
    // dropped.
    if (!m_words.assign(other.m_words) || !m_texts.assign(other.m_texts) ||
        !m_states.assign(other.m_states)) {
        clear();
        return false;
    }
    return true;
}

uint32_t ElementTable::elementCount() const {
    uint32_t n = 0;
    for (uint32_t i = 0; i < m_words.count(); i += runLength(m_words.at(i)))
        ++n;
    return n;
}

bool ElementTable::nextElement(uint32_t index, uint32_t* next) const {
    if (index >= m_words.count())
        return false;
    *next = index + runLength(m_words.at(index));
    return *next < m_words.count();
}

// The word just before a header is the trailer of the preceding run. With runs of 3 and 5 words,
// index 8 reads word 7, finds length 5 and gives 3. An index equal to the word count is accepted,
// which is how lastElement starts.
bool ElementTable::previousElement(uint32_t index, uint32_t* previous) const {
    if (index == 0 || index > m_words.count())
        return false;
    *previous = index - runLength(m_words.at(index - 1));
    return true;
}

bool ElementTable::lastElement(uint32_t* index) const {
    return previousElement(m_words.count(), index);
}

uint32_t ElementTable::tagIdAt(uint32_t index) const {
    return m_words.at(index) & 0xFFFFu;
}

int32_t ElementTable::positionAt(uint32_t index) const {
    return static_cast<int32_t>(m_words.at(index + 1));
}

uint32_t ElementTable::runLengthAt(uint32_t index) const {
    return runLength(m_words.at(index));
}

uint32_t ElementTable::attributeCountAt(uint32_t index) const {
    uint32_t n = 0;
    uint32_t offset = 2;
    const uint32_t end = runLengthAt(index) - 1;
    while (offset < end) {
        ++n;
        offset += isTextValued(attributeIdAt(index, offset)) ? 1 : 2;
    }
    return n;
}

uint32_t ElementTable::attributeIdAt(uint32_t index, uint32_t offset) const {
    return m_words.at(index + offset) & 0xFFFFu;
}

int32_t ElementTable::attributeValueAt(uint32_t index, uint32_t offset) const {
    const uint32_t word = m_words.at(index + offset);
    if (isTextValued(word & 0xFFFFu))
        return static_cast<int32_t>(word >> 16);
    return static_cast<int32_t>(m_words.at(index + offset + 1));
}

// The offset must stand on an attribute. It moves even when the result is false, and then points
// at the trailer.
bool ElementTable::nextAttribute(uint32_t index, uint32_t* offset) const {
    *offset += isTextValued(attributeIdAt(index, *offset)) ? 1 : 2;
    return *offset < runLengthAt(index) - 1;
}

bool ElementTable::findAttributeValue(uint32_t index, uint32_t id, int32_t* value) const {
    // Three words are header, position and trailer alone; without this test the loop, which reads
    // before it checks, would take the trailer for an attribute.
    if (isTextValued(id) || runLengthAt(index) <= 3)
        return false;
    uint32_t offset = 2;
    do {
        if (attributeIdAt(index, offset) == id) {
            *value = attributeValueAt(index, offset);
            return true;
        }
    } while (nextAttribute(index, &offset));
    return false;
}

bool ElementTable::findAttributeText(uint32_t index, uint32_t id, WideString& text) const {
    text.setEmpty();
    if (!isTextValued(id) || runLengthAt(index) <= 3)
        return false;
    uint32_t offset = 2;
    do {
        if (attributeIdAt(index, offset) == id) {
            const uint32_t t = static_cast<uint32_t>(attributeValueAt(index, offset));
            if (t >= m_texts.count())
                return false;
            text = m_texts.at(t);
            return true;
        }
    } while (nextAttribute(index, &offset));
    return false;
}

bool ElementTable::findFormElement(uint32_t* index) const {
    for (uint32_t i = 0; i < m_words.count(); i += runLength(m_words.at(i))) {
        if (tagIdAt(i) == kHtmlForm) {
            *index = i;
            return true;
        }
    }
    return false;
}

const ElementState* ElementTable::ancestorState(uint32_t n) const {
    // Keeps the subtraction below from wrapping: with 3 states, n of 0 reads index 2, n of 2 reads
    // index 0, and 3 gives null.
    if (n >= m_states.count())
        return nullptr;
    return &m_states.at(m_states.count() - 1 - n);
}

bool ElementTable::addElement(HtmlTag& tag, const ElementState& state) {
    bool endTag = false;
    bool emptyTag = false;
    const uint32_t id = tag.tagKind(&endTag, &emptyTag);
    if (id == 0 || !isTagName(id))
        return false;
    if (endTag) {
        popElementFor(id);
        return true;
    }
    if (emptyTag)
        return true;
    const uint32_t n = tag.attributeCount();
    // Each attribute is counted as two words, the larger form, so at most 126 pass: 2 x 126 + 3 is
    // 255, which still fits the header's 8-bit length.
    if (2ull * n + 3 > kMaxRunWords || elementCount() >= kMaxElements)
        return false;
    const uint32_t start = m_words.count();
    const uint32_t firstText = m_texts.count();
    // Room for the longest form is reserved here, which is why the appends of words below are not
    // checked. The state is added last, so a failure leaves nothing to undo.
    if (!m_words.reserve(start + 2 * n + 3) || m_states.append(state) < 0)
        return false;
    int32_t position = 0;
    tag.sourcePosition(&position);
    // A placeholder: the length and text count are known only after the attributes, so the table
    // must not be walked until the real header is in place.
    m_words.append(headerWord(id, 0, 0));
    m_words.append(static_cast<uint32_t>(position));
    bool ok = true;
    for (uint32_t i = 0; i < n && ok; ++i) {
        const HtmlAttribute* a = tag.attributeAt(i);
        if (!a || !isStoredAttribute(a->nameId))
            continue;
        if (isTextValued(a->nameId)) {
            const int32_t t = m_texts.append(a->value);
            ok = t >= 0 && t <= 0xFFFE;
            if (ok)
                m_words.append(a->nameId | static_cast<uint32_t>(t) << 16);
            continue;
        }
        int32_t value = 0;
        if (!parseAttributeValue(a->nameId, a->value.data(), a->value.length(), &value))
            continue;
        m_words.append(a->nameId | kNotText);
        m_words.append(static_cast<uint32_t>(value));
    }
    const uint32_t texts = m_texts.count() - firstText;
    if (!ok || texts > 0xFF) {
        // All three arrays go back to their sizes before the call, which also drops a text whose
        // index was too high.
        m_words.removeRange(start, m_words.count() - start);
        m_texts.removeRange(firstText, m_texts.count() - firstText);
        m_states.removeRange(m_states.count() - 1, 1);
        return false;
    }
    // The 1 is for the trailer, not yet appended: header, position and one text attribute make 3
    // words, recorded as 4.
    const uint32_t header = headerWord(id, m_words.count() - start + 1, texts);
    m_words.at(start) = header;
    m_words.append(header);
    return true;
}

void ElementTable::popElement() {
    if (m_words.count() == 0)
        return;
    // The trailer gives the size of the innermost run without a walk from the start. For
    // 0x01040005, 4 words, 1 text and 1 state go.
    const uint32_t trailer = m_words.at(m_words.count() - 1);
    const uint32_t length = runLength(trailer);
    const uint32_t texts = textsOf(trailer);
    m_words.removeRange(m_words.count() - length, length);
    m_texts.removeRange(m_texts.count() - texts, texts);
    if (m_states.count() > 0)
        m_states.removeRange(m_states.count() - 1, 1);
}

// The id is not compared with the innermost element's tag, so calls have to follow the nesting.
void ElementTable::popElementFor(uint32_t tagId) {
    if (tagId == kHtmlHtml && isEmpty())
        return;
    popElement();
}

bool ElementTable::save(ByteStream& stream) const {
    // Summed in 64 bits and tested before the first write, so a table whose texts exceed the
    // 32-bit byte count leaves the stream untouched.
    uint64_t units = 0;
    for (uint32_t i = 0; i < m_texts.count(); ++i)
        units += m_texts.at(i).length();
    if (units * 2 > 0xFFFFFFFFull)
        return false;
    const uint32_t bytes = static_cast<uint32_t>(units * 2);
    stream.writeUInt32(m_words.count());
    for (uint32_t i = 0; i < m_words.count(); ++i)
        stream.writeUInt32(m_words.at(i));
    stream.writeUInt32(m_texts.count());
    stream.writeUInt32(bytes);
    stream.writeUInt32(static_cast<uint32_t>(kCodePageUtf16));
    for (uint32_t i = 0; i < m_texts.count(); ++i) {
        const WideString& t = m_texts.at(i);
        if (t.length())
            stream.writeBytes(t.length() * 2, t.data());
    }
    // Counts on from the remainder to 4: 6 bytes leave 2, so two zeros follow, while a multiple of
    // 4 writes none.
    for (uint32_t k = bytes % 4; k != 0 && k < 4; ++k)
        stream.writeByte(0);
    for (uint32_t i = 0; i < m_texts.count(); ++i)
        stream.writeUInt32(m_texts.at(i).length());
    return stream.ok();
}

// Every run between 3 and 255 words, inside the table, its trailer equal to
// its header, a known tag, known attributes in their stored form and texts
// numbered in order; the first HTML or BODY (after an HTML, HTML or BODY
// again).
bool ElementTable::checkRuns(uint32_t* elements) const {
    const uint32_t words = m_words.count();
    uint32_t text = 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < words;) {
        const uint32_t header = m_words.at(i);
        const uint32_t length = runLength(header);
        const uint32_t tag = header & 0xFFFFu;
        // The order matters: the length must be known to fit before the trailer is read, and the
        // tag must be in range before isTagName sees it. Comparing with words - i avoids a sum
        // that could wrap.
        if (length < 3 || length > words - i || m_words.at(i + length - 1) != header ||
            tag > kHtmlNameCount || !isTagName(tag) || ++n > kMaxElements)
            return false;
        if (n == 1 && tag != kHtmlHtml && tag != kHtmlBody)
            return false;
        if (n == 2 && tagIdAt(0) == kHtmlHtml && tag != kHtmlHtml && tag != kHtmlBody)
            return false;
        uint32_t texts = 0;
        for (uint32_t offset = 2; offset < length - 1;) {
            const uint32_t word = m_words.at(i + offset);
            const uint32_t id = word & 0xFFFFu;
            if (!isStoredAttribute(id))
                return false;
            if (isTextValued(id)) {
                // Texts must be numbered without gaps or repeats across runs, because popElement
                // removes as many from the end as the trailer says and relies on those being the
                // run's own.
                if ((word >> 16) != text || text >= m_texts.count())
                    return false;
                ++text;
                ++texts;
                offset += 1;
            } else {
                // The value word must also lie before the trailer: in a run of 5, offset 2 has its
                // value at 3 and the trailer at 4, while in a run of 4 the value would be the
                // trailer.
                if ((word & kNotText) != kNotText || offset + 1 >= length - 1)
                    return false;
                offset += 2;
            }
        }
        if (texts != textsOf(header))
            return false;
        i += length;
    }
    *elements = n;
    return text == m_texts.count();
}

bool ElementTable::rebuildStates(const BaseState& base) {
    const ElementState* parent = &base.state;
    for (uint32_t i = 0; i < m_words.count(); i += runLength(m_words.at(i))) {
        StoredTag tag(*this, i);
        ElementState state;
        // Resolved into a local before the append, because parent points into the array that is
        // about to grow.
        resolveElementState(tag, base, *parent, state);
        const int32_t at = m_states.append(state);
        if (at < 0)
            return false;
        parent = &m_states.at(static_cast<uint32_t>(at));
    }
    return true;
}

bool ElementTable::load(ByteStream& stream, const BaseState& base) {
    clear();
    uint32_t words = 0;
    uint32_t texts = 0;
    uint32_t bytes = 0;
    uint32_t codePage = 0;
    // The count is compared with the bytes that remain, in 64 bits, before memory is reserved, so
    // a damaged count cannot ask for more than the data holds.
    bool ok = stream.readUInt32(&words) && static_cast<uint64_t>(words) * 4 <= stream.remaining() &&
              m_words.reserve(words);
    for (uint32_t i = 0; ok && i < words; ++i) {
        uint32_t w = 0;
        ok = stream.readUInt32(&w) && m_words.append(w) >= 0;
    }
    ok = ok && stream.readUInt32(&texts) && stream.readUInt32(&bytes) &&
         stream.readUInt32(&codePage);
    if (ok && texts > 0) {
        // The texts, the padding and a length for each must all be there.
        const uint64_t padded = (static_cast<uint64_t>(bytes) + 3) & ~3ull;
        ok = padded + static_cast<uint64_t>(texts) * 4 <= stream.remaining() &&
             m_texts.reserve(texts);
        WideString all;
        if (ok) {
            std::vector<uint8_t> raw(bytes);
            ok = stream.read(raw.data(), bytes) &&
                 stream.skip(static_cast<uint32_t>(padded - bytes));
            if (ok && codePage == static_cast<uint32_t>(kCodePageUtf16)) {
                // Units in this code page are copied as they lie, and an odd byte count fails;
                // other code pages are converted, and the lengths that follow then apply to the
                // converted text.
                std::vector<char16_t> units(bytes / 2);
                if (!units.empty())
                    std::memcpy(units.data(), raw.data(), units.size() * 2);
                ok = (bytes % 2) == 0 &&
                     all.assignUnits(static_cast<uint32_t>(units.size()), units.data());
            } else if (ok) {
                EncodedString encoded;
                encoded.setText(raw.data(), bytes, static_cast<int32_t>(codePage));
                ok = all.assign(encoded);
            }
        }
        uint32_t at = 0;
        for (uint32_t i = 0; ok && i < texts; ++i) {
            uint32_t length = 0;
            // The lengths cut the joined text into pieces in order; at never passes its end, so
            // the subtraction cannot wrap.
            ok = stream.readUInt32(&length) && length <= all.length() - at;
            if (ok) {
                WideString piece;
                all.substring(piece, at, length);
                ok = m_texts.append(piece) >= 0;
                at += length;
            }
        }
    }
    uint32_t elements = 0;
    // checkRuns must pass before rebuildStates, which relies on the run lengths and ids, and it
    // supplies the count to reserve. A saved empty table passes with 0 elements.
    if (!ok || !checkRuns(&elements) || !m_states.reserve(elements) || !rebuildStates(base)) {
        clear();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// StoredTag

StoredTag::StoredTag(const ElementTable& table, uint32_t index)
    : m_table(table), m_index(index), m_attributes(table.attributeCountAt(index)) {}

bool StoredTag::sourcePosition(int32_t* position) {
    if (!position)
        return false;
    *position = m_table.positionAt(m_index);
    return true;
}

// Both flags are false because the table holds only start tags of open elements.
uint32_t StoredTag::tagKind(bool* endTag, bool* emptyTag) {
    if (endTag)
        *endTag = false;
    if (emptyTag)
        *emptyTag = false;
    return m_table.tagIdAt(m_index);
}

bool StoredTag::attributeText(uint32_t nameId, WideString& text) {
    return m_table.findAttributeText(m_index, nameId, text);
}

bool StoredTag::attributeValue(uint32_t nameId, int32_t* value) {
    return m_table.findAttributeValue(m_index, nameId, value);
}
