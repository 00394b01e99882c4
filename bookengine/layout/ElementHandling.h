#pragma once
// What element handling reads from a tag's attributes for the items it
// makes: the box style of a table, row or cell, and the vertical alignment
// of an object in the flow. The handling itself is the layout context's
// (handleToken).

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
