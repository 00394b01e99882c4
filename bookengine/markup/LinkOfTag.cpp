/*
 * Adds the tag's title to a link that buildLinkTarget made; a null link is passed on as it is.
 */
#include "bookengine/markup/LinkOfTag.h"

#include "bookengine/base/LinkTarget.h"
#include "bookengine/base/WideString.h"
#include "bookengine/markup/ElementStyle.h"
#include "bookengine/markup/HtmlNames.h"
#include "bookengine/markup/HtmlTokenizer.h"

LinkTarget* parseLinkOfTag(HtmlTag& tag) {
    LinkTarget* link = buildLinkTarget(tag);
    if (link)
        tag.attributeText(kHtmlTitle, link->title);
    return link;
}
