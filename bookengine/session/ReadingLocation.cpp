/*
 * Keeps the places a reader has visited as a bounded list with a current index, and interprets the
 * suffixes, anchors and saved state that belong to a place. New places go in through append, which
 * first drops what lies beyond the index, so moving back and then opening something else discards
 * the forward part. The index may equal the number of entries, meaning the position after the last
 * one. The parsing functions below share no state with the history.
 */
#include "bookengine/session/ReadingLocation.h"

#include "bookengine/layout/ViewStateBlock.h"

#include <new>
#include <utility>

// ---- ReadingLocation ----

void ReadingLocation::copyFrom(ReadingLocation& other) {
    // Without this test a self-copy would replace its own state with an empty stream before
    // transferring it.
    if (&other == this)
        return;
    marked = other.marked;
    url = other.url;
    viewPosition = other.viewPosition;
    textPosition = other.textPosition;
    state = ByteStream();
    other.state.moveTo(state);
}

// marked and both positions keep their values.
void ReadingLocation::clear() {
    url = OebUrl();
    state = ByteStream();
}

// viewPosition, marked and state play no part, so entries differing just in those count as one
// place.
bool ReadingLocation::samePlace(const ReadingLocation& other) const {
    return textPosition == other.textPosition &&
           OebUrl::compare(url, other.url, &url.fragment) == 0;
}

// ---- LocationHistory ----

void LocationHistory::setIndex(int32_t index) {
    // With 5 entries, -2 becomes 0 and 9 becomes 5, a position for which at() answers null.
    m_index = index < 0 ? 0 : (index > count() ? count() : index);
}

ReadingLocation* LocationHistory::at(int32_t i) const {
    if (i < 0 || i >= count())
        return nullptr;
    return m_entries[static_cast<size_t>(i)].get();
}

void LocationHistory::cutToIndex() {
    if (m_index < count())
        m_entries.resize(static_cast<size_t>(m_index));
}

// Answers 1 when added, 0 when the last entry is already this place, -1 for a null place or lack
// of memory. The cut comes first, so the forward entries are gone whatever the answer.
int32_t LocationHistory::append(std::unique_ptr<ReadingLocation> place, bool specialPageShown) {
    cutToIndex();
    if (!place)
        return -1;
    if (!m_entries.empty() && !specialPageShown && m_entries.back()->samePlace(*place))
        return 0;
    try {
        m_entries.push_back(std::move(place));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // The oldest entries go first, which shifts the position of those that remain.
    if (count() > kMaxEntries)
        m_entries.erase(m_entries.begin(), m_entries.begin() + (count() - kMaxEntries));
    m_index = count();
    return 1;
}

void LocationHistory::clear() {
    m_entries.clear();
    m_index = 0;
    markNext = false;
}

int32_t LocationHistory::lastMarked() const {
    for (int32_t i = count() - 1; i >= 0; --i) {
        if (m_entries[static_cast<size_t>(i)]->marked)
            return i;
    }
    return -1;
}

// ---- suffixes and anchors ----

LocationSuffix classifySuffix(const WideString& suffix) {
    LocationSuffix out;
    // Set before the split so that the early returns below carry it too.
    out.hasAnchor = suffix.indexOf('#', 0) < suffix.length();
    int32_t number = -1;
    if (!splitDollarSuffix(suffix, out.name, &number))
        return out;
    if (number >= 0) {
        out.number = number;
        return out;
    }
    WideString name = out.name;
    // A name that cannot be lowered is emptied, so it cannot match by leftover text.
    if (!name.toLowerCase())
        name.setEmpty();
    auto begins = [&](const char16_t* word) { return name.compare(WideString(word), true) == 0; };
    // This test uses the name as written, the later ones its lowered form: "AUDIO" is audio, but
    // "Cover" is not the cover.
    if (out.name == WideString(u"cover"))
        out.kind = LocationSuffix::kCover;
    else if (name == WideString(u"audio"))
        out.kind = LocationSuffix::kAudio;
    else if (begins(u"pwsindex") || begins(u"pwsideo"))
        out.kind = LocationSuffix::kIndexView;
    else if (begins(u"pwssql"))
        out.kind = LocationSuffix::kSqlView;
    else if (begins(u"pwswordlist"))
        out.kind = LocationSuffix::kWordList;
    else if (name == WideString(u"pwssearchhistory"))
        out.kind = LocationSuffix::kSearchHistory;
    else
        out.kind = LocationSuffix::kUnknown;
    return out;
}

AnchorKind readAnchor(const WideString& text, int32_t* position) {
    const uint32_t length = text.length();
    const char16_t* p = text.data();
    const uint32_t hash = text.indexOf('#', 0);
    // One "#", or none, makes a named anchor; a doubled "#" is a position anchor and must open the
    // text.
    if (hash + 1 >= length || p[hash + 1] != u'#')
        return AnchorKind::kNamed;
    if (hash != 0)
        return AnchorKind::kRefused;
    // Every segment follows a "-": what comes before the first one is none.
    for (uint32_t at = text.indexOf('-', 2); at < length;) {
        const uint32_t from = at + 1;
        uint32_t end = from;
        while (end < length && p[end] != u'-')
            ++end;
        int32_t value = 0;
        // "##x-pos120" gives 120, while "##pos120" is refused for want of a "-". The length test
        // demands at least one character after "pos", and | 0x20 folds ASCII case.
        if (end - from > 3 && (p[from] | 0x20) == u'p' && (p[from + 1] | 0x20) == u'o' &&
            (p[from + 2] | 0x20) == u's' && readDecimal(p + from + 3, end - from - 3, &value)) {
            *position = value;
            return AnchorKind::kPosition;
        }
        at = end;
    }
    return AnchorKind::kRefused;
}

bool beginLocationState(ByteStream& state, bool sessionBlock, int32_t* selected, bool* found) {
    state.rewind();
    *found = false;
    *selected = -1;
    if (!sessionBlock)
        return true;
    int32_t values[1] = {-1};
    uint32_t count = 0;
    switch (readSessionBlock(state, values, 1, &count)) {
    case SessionBlock::kAbsent:
        return true;
    case SessionBlock::kRefused:
        return false;
    case SessionBlock::kRead:
        break;
    }
    *found = true;
    // A block without values still counts as found, with selected left at -1.
    if (count > 0)
        *selected = values[0];
    return true;
}
