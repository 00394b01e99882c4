#pragma once
// The layout runs of one layout context: a screen filled column by column,
// line by line, the page after it found, the first page searched for, and
// a cached page styled again.

#include "bookengine/base/Rect.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WeakRef.h"
#include "bookengine/layout/DisplayList.h"
#include "bookengine/layout/PageRecord.h"
#include "bookengine/layout/ScreenLayout.h"
#include "bookengine/markup/ElementStyle.h"

#include <cstdint>

class LayoutContext;
struct LayoutRunState;
struct LineBox;

class LayoutRuns {
public:
    explicit LayoutRuns(LayoutContext& context) : m_context(context) {}
    LayoutRuns(const LayoutRuns&) = delete;
    LayoutRuns& operator=(const LayoutRuns&) = delete;

    // ---- layout runs ----
    // Mode 0 fills every column, mode 1 lays out one line of the first.
    bool layoutScreen(ScreenLayout& screen, PageRecord& next, bool& moreText, bool& passedTopBreak,
                      int32_t mode);
    bool layoutColumn(LayoutRunState& page, LineBox& box, DisplayListMark& mark, bool& moreText,
                      bool& passedTopBreak, int32_t mode);
    bool buildLines(LayoutRunState& page, LineBox& box, DisplayListMark& mark, bool& firstInBox,
                    bool& passedTopBreak, int32_t mode);
    bool finishPage(LayoutRunState& page, DisplayListMark& mark);
    bool layoutNextPage(uint32_t position, bool offScreen);
    bool firstPageSearch(PageRecord& record);
    void restylePage(PageRecord& record);

private:
    LayoutContext& m_context; // the context that owns this part
};
