#include "bookengine/base/LinkTarget.h"

#include "bookengine/reader/BookSource.h"

#include <new>

void LinkTarget::release() {
    if (--m_references == 0)
        delete this;
}

void LinkTarget::copyFrom(const LinkTarget& other) {
    if (&other == this)
        return;
    kind = other.kind;
    text = other.text;
    position = other.position;
    objectId = other.objectId;
    functionId = other.functionId;
    name = other.name;
    title = other.title;
}

LinkTarget* makeLinkTarget(const BookLocation& location) {
    auto* link = new (std::nothrow) LinkTarget();
    if (!link)
        return nullptr;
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
