#pragma once
// What element handling reads from a tag's attributes for the items it
// makes: the box style of a table, row or cell, and the vertical alignment
// of an object in the flow; and ElementHandling, which turns the tokens a
// layout run reads into the items of the page's display list.

#include "bookengine/base/Rect.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WeakRef.h"
#include "bookengine/layout/DisplayList.h"
#include "bookengine/layout/PageRecord.h"
#include "bookengine/layout/ScreenLayout.h"
#include "bookengine/markup/ElementStyle.h"

#include <cstdint>

struct BoxRecord;
struct EmbeddedItem;
class HtmlTag;

// Background BGCOLOR, declared WIDTH and HEIGHT, VALIGN (8 when absent), a
// non-zero BORDER n on every edge as line style 1 of width n (1 for 4095 or
// more) in the background's colour with each channel halved (0 without a
// background); paddings and the words after them not set.
void fillBoxStyle(BoxRecord& box, HtmlTag& tag);
// ALIGN as an alignment (LEFT and RIGHT centre the object on the text, the
// others sit on the baseline) or else as a VALIGN keyword; 3, the baseline,
// without a usable ALIGN, with DESCENT as the baseline offset. The object
// goes into the line flow.
void fillObjectAlign(EmbeddedItem& item, HtmlTag& tag);

class LayoutContext;
struct LayoutRunState;
class HtmlTag;
class ImageObject;

class ElementHandling {
public:
    explicit ElementHandling(LayoutContext& context) : m_context(context) {}
    ElementHandling(const ElementHandling&) = delete;
    ElementHandling& operator=(const ElementHandling&) = delete;

    // Element handling
    // The token the tokenizer just read (it started at position) as items
    // of the page's list; the element table kept in step. False when the
    // page's content ends there (a document end marker, PWS:DEMOEND,
    // DC:LANGUAGE) or memory runs out. The end of the text gives a flow-end
    // break; every other token sets the list's end position to where the
    // tokenizer stands.
    bool handleToken(LayoutRunState& page, uint32_t position);
    bool emitEndOfFlow(DisplayList& list, uint32_t position);
    bool emitSpace(DisplayList& list, uint32_t position);
    bool emitText(DisplayList& list, uint32_t position, bool breakAnywhere);
    bool emitBreak(LayoutRunState& page, uint32_t position, int32_t code, int32_t displayKind,
                   bool atEnd, bool decorationChanged);
    bool handleTag(LayoutRunState& page, uint32_t position);
    bool buildReplacedElement(LayoutRunState& page, uint32_t position, bool& formStart);
    bool buildFormElement(LayoutRunState& page, uint32_t position);
    bool buildEmbeddedObject(DisplayList& list, uint32_t position, uint32_t id);
    RefPtr<ImageObject> makeFlowObject(uint32_t id, int32_t pictureRecord, int32_t mediaRecord);
    bool handleTableElement(DisplayList& list, uint32_t position, uint32_t id);
    bool handleTableElement(DisplayList& list, uint32_t position, uint32_t id, HtmlTag& tag);
    void handleLogMarker(DisplayList& list, uint32_t position);

private:
    LayoutContext& m_context; // the context that owns this part
};
