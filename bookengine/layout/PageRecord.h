#pragma once
// Where one page of a layout begins and, once laid out, what it shows: the
// text position of its start, the tokenizer state, the open elements and
// the text style and paragraph format in force there, how it is reached
// from a neighbouring page (its link), and the page's own laid-out items.

#include "bookengine/base/ByteStream.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/layout/PageStep.h"
#include "bookengine/markup/ElementTable.h"
#include "bookengine/markup/StyleRecords.h"

#include <cstdint>
#include <memory>

class DisplayList;

// The page-level values the page's attribute items write: six words, the
// page colour and seventeen words more.
struct PageAttributeBlock {
    uint32_t leading[6] = {};
    uint32_t pageColour = 0xFF000000u; // not set
    uint32_t trailing[17] = {};
};

// A box of the page whose content scrolls.
struct ScrollBoxEntry {
    uint8_t selected = 0;
    uint32_t boxId = 0; // the source position of the box's TableStart
    int32_t baseX = 0;
    int32_t baseY = 0;
    int32_t currentX = 0;
    int32_t currentY = 0;
    int32_t largestX = 0;
    int32_t largestY = 0;
};

// A page as the page-record operations take it: its number (-1 not known)
// and its start. The view-state records store the same two words beside a
// location stream (view position and text position).
struct PagePair {
    int32_t pageNumber = -1;
    uint32_t start = 0;
};

struct PageRecord {
    PageRecord();
    ~PageRecord();
    PageRecord(const PageRecord&) = delete;
    PageRecord& operator=(const PageRecord&) = delete;
    // The cache's slots are assigned by moving (moveFrom).
    PageRecord& operator=(PageRecord&& other) noexcept {
        if (&other != this)
            moveFrom(other);
        return *this;
    }

    // Page number -1, positions and link 0, content end -1, stamp 0, no
    // selected hotspot; the saved state freed, the elements, list and boxes
    // dropped.
    void reset();
    // A copy of the other record; the list is copied into a new one when the
    // other has one. False when memory runs out (this record is then reset).
    bool copyFrom(const PageRecord& other);
    // Takes over the other record's state, elements, boxes and list; the
    // other keeps empty ones (its saved state usable again).
    void moveFrom(PageRecord& other);
    // Makes the list when the record has none; false when memory runs out.
    bool ensureList();
    // Deletes the list.
    void dropList();
    // The fields that copy and move alike: all but the saved state, the
    // element table, the boxes and the list.
    void copyPlainFields(const PageRecord& other);

    int32_t pageNumber = -1; // 1 the first page; -1 not known
    // The page's first text position; during a run, the position reached.
    uint32_t start = 0;
    // The record is reached from the page that starts at linkEnd by the
    // page step linkDirection; PageStep::kSame: no link, linkEnd is the
    // page's end.
    uint32_t linkEnd = 0;
    int32_t linkDirection = PageStep::kSame;
    uint8_t oneWay = 0;        // the link may not be read backwards
    uint32_t contentEnd = ~0u; // just after the last item laid out; ~0 not known
    uint32_t stamp = 0;
    ByteStream savedState; // the tokenizer state at the start
    ElementTable elements; // the elements open at the start
    TextStyle style;
    ParagraphFormat format;
    std::unique_ptr<DisplayList> list; // the items while the record is laid out
    PageAttributeBlock attributes;
    int32_t lineHeight = 0; // a one-line step: the height of the line before
    uint8_t hardBreak = 0;  // a page break ended the page before
    TypedSegmentedArray<ScrollBoxEntry> boxes{4};
    int32_t selectedHotspot = -1;
};

// Empties a saved tokenizer state for the next one (the stream keeps its
// storage, as a record saves a state after every line).
void clearSavedState(ByteStream& stream);
