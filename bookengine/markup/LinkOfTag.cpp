#include "bookengine/markup/LinkOfTag.h"

#include "bookengine/base/LinkTarget.h"
#include "bookengine/base/WideString.h"
#include "bookengine/markup/HtmlNames.h"
#include "bookengine/markup/HtmlTokenizer.h"

#include <new>

namespace {

bool equalsFolded(const WideString& text, const char* lower) {
    uint32_t i = 0;
    for (; lower[i]; ++i) {
        if (i >= text.length())
            return false;
        char16_t c = text.data()[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
        if (c != static_cast<unsigned char>(lower[i]))
            return false;
    }
    return i == text.length();
}

} // namespace

LinkTarget* parseLinkOfTag(HtmlTag& tag) {
    WideString name;
    WideString id;
    WideString href;
    WideString script;
    WideString title;
    tag.attributeText(kHtmlName, name);
    tag.attributeText(kHtmlId, id);
    tag.attributeText(kHtmlTitle, title);
    const bool hasHref = tag.attributeText(kHtmlHref, href);
    const bool hasScript = tag.attributeText(kHtmlOnclick, script);
    int32_t filepos = 0;
    const bool hasFilepos = tag.attributeValue(kHtmlFilepos, &filepos);

    int32_t kind = LinkTarget::kNone;
    int32_t position = 0;
    WideString text;
    if (hasFilepos && filepos != -1) {
        kind = LinkTarget::kBookPosition;
        position = filepos;
    } else if (hasHref && !(hasFilepos && filepos == -1)) {
        kind = equalsFolded(id, "buy")       ? LinkTarget::kPurchase
               : equalsFolded(id, "details") ? LinkTarget::kDetails
                                             : LinkTarget::kUrl;
        text = href;
    }
    if (hasScript) {
        kind = LinkTarget::kScript;
        text = script;
    }
    if (kind == LinkTarget::kNone)
        return nullptr;
    auto* link = new (std::nothrow) LinkTarget();
    if (!link)
        return nullptr;
    link->kind = kind;
    link->position = position;
    link->text = text;
    link->name = name;
    link->title = title;
    return link;
}
