/*
 * Copies text styles field by field, while setLink keeps the link's reference count balanced.
 */
#include "bookengine/markup/StyleRecords.h"

#include "bookengine/base/LinkTarget.h"

void TextStyle::assign(const TextStyle& other) {
    if (&other == this)
        return;
    sizeStep = other.sizeStep;
    styleBits = other.styleBits;
    face = other.face;
    spare = other.spare;
    textColour = other.textColour;
    backgroundColour = other.backgroundColour;
    language = other.language;
    further = other.further;
    setLink(other.link);
}

void TextStyle::setLink(LinkTarget* newLink) {
    if (newLink == link)
        return;
    if (newLink)
        newLink->addRef();
    // The field is changed before the release, so link never names a target that release
    // destroyed.
    LinkTarget* old = link;
    link = newLink;
    if (old)
        old->release();
}
