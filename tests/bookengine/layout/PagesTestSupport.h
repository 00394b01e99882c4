#pragma once
// Small flow objects and links for the display-list and page tests.

#include "bookengine/base/LinkTarget.h"
#include "bookengine/layout/DisplayList.h"
#include "bookengine/layout/ImageObject.h"

// An image object of a given kind that counts its destructions.
class CountingObject : public ImageObject {
public:
    CountingObject(int32_t kind, int* destroyed = nullptr) : m_kind(kind), m_destroyed(destroyed) {}
    ~CountingObject() override {
        if (m_destroyed)
            ++*m_destroyed;
    }
    int32_t kind() override { return m_kind; }
    bool draw(Window*, const Rect&, int32_t) override { return true; }
    bool naturalSize(Size& size, bool& scalable) override {
        size = Size{10, 10};
        scalable = false;
        return true;
    }

private:
    int32_t m_kind;
    int* m_destroyed;
};

// A new link (one reference, the caller's).
inline LinkTarget* makeLink(int32_t kind, const char16_t* text = u"", int32_t position = 0) {
    auto* link = new LinkTarget;
    link->kind = kind;
    link->text = WideString(text);
    link->position = position;
    return link;
}

inline TextStyle styleWithLink(LinkTarget* link) {
    TextStyle style;
    style.setLink(link);
    return style;
}
