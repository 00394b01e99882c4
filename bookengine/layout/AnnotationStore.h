#pragma once
// What the layout reads and writes of a book's annotation file and of the
// reader's settings file: the marks it draws and finds, the stored layout
// parameter, the records it resets when the layout changes. The content
// layer's annotation file implements it.

#include <cstdint>

// The cursor of the mark searches.
struct MarkQuery {
    int32_t group = 1;         // 1: the marks of group 0, 2: those of group 1
    uint32_t currentId = ~0u;  // unique id of the mark found last; ~0 none
    int32_t currentIndex = -1; // its record index
    uint32_t rangeStart = 0;   // text position searched from
    uint32_t rangeEnd = ~0u;   // marks start before it (unsigned; ~0 no limit)
};

class AnnotationStore {
public:
    virtual ~AnnotationStore() = default;

    // The first mark of the query's group that starts at or covers
    // rangeStart and starts before limit; its unique id or ~0.
    virtual uint32_t findMarkAt(MarkQuery& query, uint32_t limit) = 0;
    // The mark after the current one, when it is of the group and starts
    // before rangeEnd; its id or ~0.
    virtual uint32_t findNextMark(MarkQuery& query) = 0;
    // The first mark of group 1 (the query is set to walk that group).
    virtual uint32_t firstGroup1Mark(MarkQuery& query) = 0;
    // The five first words of a mark; status 0 on success, 1 on failure.
    virtual uint8_t readMarkFields(uint32_t id, uint32_t* start, uint32_t* end,
                                   uint32_t* pagePosition, uint32_t* viewPosition,
                                   uint32_t* style) = 0;
    // The kind bits of a mark, 0 when it has none.
    virtual uint32_t getMarkKind(uint32_t id) = 0;
    // The mark tied to this one (the note a page draws with it); ~0 none.
    virtual uint32_t getLinkedMark(uint32_t) { return ~0u; }
    // The layout mode the marks were made in; -1 when none is stored.
    virtual int32_t getLayoutMode() = 0;
    virtual uint8_t setLayoutMode(int32_t mode) = 0;
    // Forgets the last reading place and deletes every mark.
    virtual void resetForLayoutMode() = 0;
};
