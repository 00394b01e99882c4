/*
 * Supplies the answers a book source gives when its format does not override a query, typically
 * false, null or a fixed number. The lookups build on one another: findTarget and title call
 * entryAt, and shortName tries exthShortName before title, so overriding entryAt alone already
 * makes name search, title and short name work. makeLinkTarget stands apart and turns a resolved
 * location into a new link that the caller owns.
 */
#include "bookengine/reader/BookSource.h"

#include <new>

// The kind is left as it was, so a reused location still carries its old kind.
void BookLocation::clear() {
    name.clear();
    value.clear();
    further.clear();
    position = 0;
    for (int32_t& v : values)
        v = -1;
}

void BookLocation::copyFrom(const BookLocation& other) {
    if (&other == this)
        return;
    kind = other.kind;
    name = other.name;
    value = other.value;
    further = other.further;
    position = other.position;
    values[0] = other.values[0];
    // Just the first optional value is carried over; plain assignment, as in findTarget, keeps all
    // four.
    values[1] = values[2] = values[3] = -1;
}

BookSource::~BookSource() = default;

bool BookSource::navigationEntryAt(int32_t, NavigationIndex*, IndexPosition*) {
    return false;
}

bool BookSource::entryKeyAt(int32_t, WideString*) {
    return false;
}

int32_t BookSource::findBreakPosition(int32_t, int32_t, bool) {
    return -1;
}

bool BookSource::supportsEntryKind(int32_t) {
    return false;
}

int32_t BookSource::entryCount(int32_t) {
    return 0;
}

bool BookSource::findTarget(const char16_t* name, uint32_t length, int32_t kind,
                            BookLocation* location, int32_t) {
    // A null name is accepted only with length 0, and index records are refused before entryAt is
    // asked.
    if (!location || kind == BookLocation::kIndexRecord || (!name && length))
        return false;
    // The loop has no bound of its own: it ends at a match or when entryAt returns false, so an
    // override must return false past its last entry. Among entries with equal names the lowest
    // index wins.
    for (int32_t i = 0;; ++i) {
        BookLocation entry;
        if (!entryAt(i, kind, &entry))
            return false;
        if (entry.name.compareText(name, length, false) == 0) {
            *location = entry;
            return true;
        }
    }
}

bool BookSource::entryAt(int32_t, int32_t, BookLocation*) {
    return false;
}

bool BookSource::title(WideString* text) {
    BookLocation entry;
    if (!text || !entryAt(0, BookLocation::kTitle, &entry))
        return false;
    *text = entry.value;
    return true;
}

bool BookSource::exthShortName(WideString*) {
    return false;
}

bool BookSource::shortName(WideString* text) {
    if (!text)
        return false;
    // An empty short name counts as none and falls through to the title.
    if (exthShortName(text) && !text->isEmpty())
        return true;
    WideString full;
    if (!title(&full))
        return false;
    // A title of 10 characters gives its first 3, one of 2 characters is taken whole.
    full.substring(*text, 0, full.length() < 3 ? full.length() : 3);
    return true;
}

const uint8_t* BookSource::exthDataBlock(uint32_t* size) {
    if (size)
        *size = 0;
    return nullptr;
}

const uint8_t* BookSource::databaseNameBytes(uint32_t* length) {
    if (length)
        *length = 0;
    return nullptr;
}

bool BookSource::databaseName(WideString*) {
    return false;
}

int32_t BookSource::rangeQuery() {
    return 0;
}

bool BookSource::coverInfo(int32_t*, int32_t*, bool*) {
    return false;
}

bool BookSource::imageNumberOfRecord(uint32_t, int32_t*) {
    return false;
}

bool BookSource::furtherIndexRecords(RecordDatabase**, uint16_t*) {
    return false;
}

void BookSource::languagePair(uint16_t* input, uint16_t* output) {
    if (input)
        *input = 0;
    if (output)
        *output = 0;
}

int32_t BookSource::bookKind() {
    return 2;
}

bool BookSource::flag28() {
    return false;
}

bool BookSource::exthFlagBit1() {
    return false;
}

bool BookSource::trailingFlagBit2() {
    return false;
}

bool BookSource::exthFlag3Clear() {
    return true;
}

bool BookSource::exthFlagBit7() {
    return false;
}

int32_t BookSource::textKindQuery() {
    return 2;
}

bool BookSource::cannotSeek() {
    // A source that can seek has to override this.
    return true;
}

int32_t BookSource::value35() {
    return 0;
}

int32_t BookSource::value36() {
    return 0;
}

int32_t BookSource::value37() {
    return -1;
}

bool BookSource::databaseQuery() {
    return false;
}

bool BookSource::databaseReopen() {
    return false;
}

int32_t BookSource::startReadingPosition() {
    return -1;
}

LinkTarget* makeLinkTarget(const BookLocation& location) {
    auto* link = new (std::nothrow) LinkTarget();
    if (!link)
        return nullptr;
    // The values -2 and -1 mark links whose destination is text, so they are tested before the
    // number is used as a place. A location with its position unset holds 0 and gives a link to
    // position 0.
    if (location.position == -2) {
        link->kind = LinkTarget::kScript;
        link->text = location.further;
    } else if (location.position == -1) {
        link->kind = LinkTarget::kUrl;
        link->text = location.further;
    } else {
        link->kind = LinkTarget::kBookPosition;
        link->position = location.position;
    }
    return link;
}
