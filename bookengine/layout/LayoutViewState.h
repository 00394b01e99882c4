#pragma once
// The view state of one layout context: the record of the current page
// saved into a stream and restored from it, and the layout parameter kept
// in the annotation file's header.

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

class LayoutViewState {
public:
    explicit LayoutViewState(LayoutContext& context) : m_context(context) {}
    LayoutViewState(const LayoutViewState&) = delete;
    LayoutViewState& operator=(const LayoutViewState&) = delete;

    // ---- view state ----
    // Appends the view-state record of the current page; pair gets its
    // number and start. The tokenizer state and open elements go with it
    // for a book that seeks (source kind 0).
    bool saveViewState(ByteStream& stream, PagePair& pair);
    // Makes the page at the pair's start current: a cached page as it is,
    // else from the stream's record, else laid out at the pair.
    bool restoreViewState(const PagePair& pair, ByteStream& stream);
    // Compares the annotation file's stored layout parameter with this
    // context's; when they differ, the position-dependent records go and
    // this parameter is stored. The parameter stored afterwards.
    int32_t checkAnnotationHeader();
    // The table items of the elements open at a page's start made again,
    // so that layout goes on inside the table cell.
    bool remakeOpenTable(PageRecord& record);

private:
    LayoutContext& m_context; // the context that owns this part
};
