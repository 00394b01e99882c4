#include "bookengine/markup/AttributeValue.h"
#include "bookengine/base/CharProperties.h"

#include "bookengine/markup/HtmlNames.h"

#include <cstring>

namespace {

// Decimal digits only (at least one), within 31 bits.
bool parseDigits(const char16_t* text, uint32_t length, uint32_t* value) {
    if (length == 0)
        return false;
    uint64_t v = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return false;
        v = v * 10 + static_cast<uint64_t>(text[i] - u'0');
        if (v > 0x7FFFFFFF)
            return false;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

bool nameIs(uint32_t id, const char* const* names) {
    const char* text = htmlNameText(id);
    for (; *names; ++names)
        if (std::strcmp(text, *names) == 0)
            return true;
    return false;
}

const char* const kDigitAttributes[] = {"SPAN",        "RECINDEX",      "BORDER",     "CELLSPACING",
                                        "CELLPADDING", "COLSPAN",       "ROWSPAN",    "MAXLENGTH",
                                        "HSPACE",      "VSPACE",        "LORECINDEX", "HIRECINDEX",
                                        "DESCENT",     "MEDIARECINDEX", nullptr};
const char* const kSwitchAttributes[] = {"INLINE",   "PWS:NU",   "CHECKED",  "DISABLED",
                                         "READONLY", "MULTIPLE", "SELECTED", nullptr};

} // namespace

bool parseAttributeValue(uint32_t attributeId, const char16_t* text, uint32_t length,
                         int32_t* value) {
    if (!value || (!text && length))
        return false;
    while (length && isSpaceChar(text[0])) {
        ++text;
        --length;
    }
    while (length && isSpaceChar(text[length - 1]))
        --length;
    if (attributeId == kHtmlFilepos) {
        if (length == 0)
            return false;
        bool allX = true;
        for (uint32_t i = 0; i < length; ++i)
            allX = allX && (text[i] == u'X' || text[i] == u'x');
        if (allX) {
            *value = -1;
            return true;
        }
        uint32_t v = 0;
        if (text[0] == u'+' || text[0] == u'-') {
            if (!parseDigits(text + 1, length - 1, &v))
                return false;
            const uint32_t magnitude = text[0] == u'-' ? 0u - v : v;
            *value = static_cast<int32_t>(magnitude | 0x80000000u);
            return true;
        }
        if (!parseDigits(text, length, &v))
            return false;
        *value = static_cast<int32_t>(v);
        return true;
    }
    if (nameIs(attributeId, kDigitAttributes)) {
        uint32_t v = 0;
        if (!parseDigits(text, length, &v))
            return false;
        *value = static_cast<int32_t>(v);
        return true;
    }
    if (nameIs(attributeId, kSwitchAttributes)) {
        *value = 1;
        return true;
    }
    return false;
}
