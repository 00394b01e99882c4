#pragma once
// The forms of the page being laid out, as element handling builds them: the
// reading session's form list implements it, so layout makes the form
// fields of a page and orders a screen's fields without knowing the forms
// layer.

#include "bookengine/base/SegmentedArray.h"

#include <cstdint>

class Control;
class HtmlTag;
class ImageObject;
class MarkupTokenizer;
class RectRegion;
class WideString;
class Window;

// One form of the page: it makes the field of the control tag the tokenizer
// stands on (its element read to its end where the field needs its content).
class PageForm {
public:
    // The window the page is drawn in and the view control the fields'
    // controls join.
    virtual void setPageWindow(Window* window, Control* view) = 0;
    // A new field with one reference for the caller, or null: no field for
    // this tag (the element was passed over when it had content), or memory.
    virtual ImageObject* buildField(MarkupTokenizer& tag, uint32_t position,
                                    const uint8_t* fontSpec) = 0;

protected:
    ~PageForm() = default;
};

class FormList {
public:
    virtual ~FormList() = default;
    // The form named by the open FORM element (its tag and start position),
    // made the first time; null on failure.
    virtual PageForm* formByName(const WideString& name, HtmlTag& formTag, uint32_t position,
                                 int32_t ownerId) = 0;
    // The form whose range holds the position, or one the book's forms index
    // defines there; null when there is none.
    virtual PageForm* formAtPosition(uint32_t position, int32_t ownerId) = 0;
    // Orders a screen's regions by the tab order of the fields they hold;
    // false (the order unchanged) when memory runs out.
    virtual bool sortByTabOrder(TypedSegmentedArray<RectRegion>& regions) = 0;
};
