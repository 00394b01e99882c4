#include "bookengine/base/LinkTarget.h"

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
