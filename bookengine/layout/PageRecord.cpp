/*
 * Resets, copies and moves the state of one page record. Plain fields go through one shared
 * helper, while the saved state, elements, boxes and display list are each handled by their own
 * means, since copying them can run out of memory and moving them hands over storage.
 */
#include "bookengine/layout/PageRecord.h"

#include "bookengine/layout/DisplayList.h"
#include "bookengine/layout/PageStep.h"

#include <new>

void clearSavedState(ByteStream& stream) {
    stream.clear();
}

PageRecord::PageRecord() = default;

// Defined here because deleting the list needs the full DisplayList type, which the header only
// declares.
PageRecord::~PageRecord() {
    dropList();
}

// Style, format, attributes, line height and the hard break flag keep their old values.
void PageRecord::reset() {
    pageNumber = -1;
    start = 0;
    linkEnd = 0;
    linkDirection = PageStep::kSame;
    oneWay = 0;
    contentEnd = ~0u;
    stamp = 0;
    selectedHotspot = -1;
    clearSavedState(savedState);
    elements.clear();
    dropList();
    boxes.freeBlocks();
}

bool PageRecord::ensureList() {
    if (!list)
        list.reset(new (std::nothrow) DisplayList());
    return list != nullptr;
}

void PageRecord::dropList() {
    list.reset();
}

void PageRecord::copyPlainFields(const PageRecord& other) {
    pageNumber = other.pageNumber;
    start = other.start;
    linkEnd = other.linkEnd;
    linkDirection = other.linkDirection;
    oneWay = other.oneWay;
    contentEnd = other.contentEnd;
    stamp = other.stamp;
    style = other.style;
    format = other.format;
    attributes = other.attributes;
    lineHeight = other.lineHeight;
    hardBreak = other.hardBreak;
    selectedHotspot = other.selectedHotspot;
}

bool PageRecord::copyFrom(const PageRecord& other) {
    if (&other == this)
        return true;
    copyPlainFields(other);
    savedState = other.savedState;
    // A stream that had already failed in the source is copied as it stands; only a failure that
    // arises in the copy counts.
    bool copied = savedState.ok() || !other.savedState.ok();
    copied = copied && elements.assign(other.elements) && boxes.assign(other.boxes);
    dropList();
    if (copied && other.list)
        copied = ensureList() && list->assign(*other.list);
    // A half-made copy is never left behind.
    if (!copied) {
        reset();
        return false;
    }
    return true;
}

void PageRecord::moveFrom(PageRecord& other) {
    if (&other == this)
        return;
    // The source keeps its page number, start and link, as these are copied, not cleared.
    copyPlainFields(other);
    other.savedState.moveTo(savedState);
    elements.takeFrom(other.elements);
    boxes.takeFrom(other.boxes);
    list = std::move(other.list);
}
