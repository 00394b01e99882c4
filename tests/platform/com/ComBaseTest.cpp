// The object model's common ground: identifiers as text.

#include "platform/com/ComBase.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The text has 38 characters: 32 digits, four dashes and two braces. With the terminator that
// makes 39, so a buffer of 38 gives 0.
TEST(Guid, TextRoundTripsAndBadTextIsRefused) {
    const GUID guid = {
        0x0123ABCD, 0x4567, 0x89EF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    char16_t text[39];
    ASSERT_EQ(StringFromGUID2(guid, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{0123ABCD-4567-89EF-0123-456789ABCDEF}");
    EXPECT_EQ(StringFromGUID2(guid, text, 38), 0);
    CLSID back{};
    ASSERT_EQ(CLSIDFromString(u"{0123abcd-4567-89ef-0123-456789abcdef}", &back), S_OK);
    EXPECT_EQ(back, guid);
    // One fault in each: no braces, an X among the digits, a plus for a dash, and no text at all.
    for (const char16_t* bad :
         {u"0123ABCD-4567-89EF-0123-456789ABCDEF", u"{0123ABCD-4567-89EF-0123-456789ABCDEX}",
          u"{0123ABCD+4567-89EF-0123-456789ABCDEF}", u""}) {
        EXPECT_EQ(CLSIDFromString(bad, &back), E_INVALIDARG);
    }
}

} // namespace
