// Path selections, the relative-path join, the escapes and the check of font
// names against the installed families.

#include "tests/bookengine/graphics/DrawingSupport.h"

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/TextPaths.h"

#include <string>

namespace {

// Returns only the bytes between the read position and the read limit, which is how a selection
// shows its result.
std::string windowOf(const EncodedString& s) {
    return std::string(reinterpret_cast<const char*>(s.data()) + s.readPosition(),
                       s.readLimit() - s.readPosition());
}

// Converts a copy, so the string under test keeps its encoding and window.
std::string utf8Of(const EncodedString& s) {
    EncodedString copy(s);
    copy.convert(kEncodingMultiByte, 65001);
    return windowOf(copy);
}

// Each row runs on 8-bit and on 16-bit text, because the window is kept in bytes and its ends
// differ between the two.
TEST(TextPaths, Selections) {
    struct Case {
        const char* text;
        int which; // 0 directory, 1 extension, 2 extension with dot, 3 base name, 4 base with dir
        const char* selected;
    };
    // The extension starts at the last dot of the last component: "name.tar.gz" gives "gz" and
    // "name.tar", while the dot in "dir.d/name" does not count. Slash and backslash both separate
    // components.
    const Case cases[] = {
        {"dir/name.tar.gz", 3, "name.tar"},
        {"dir/name.tar.gz", 1, "gz"},
        {"dir/name.tar.gz", 2, ".gz"},
        {"dir/name.tar.gz", 4, "dir/name.tar"},
        {"dir/name", 1, ""},
        {"name", 0, ""},
        {"dir.d/name", 1, ""},
        {"a\\b/c.txt", 0, "a\\b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.which));
        for (bool wide : {false, true}) {
            EncodedString s(c.text);
            if (wide)
                s.toUtf16();
            switch (c.which) {
            case 0:
                s.selectDirectory();
                break;
            case 1:
                s.selectExtension(false);
                break;
            case 2:
                s.selectExtension(true);
                break;
            case 3:
                s.selectBaseName(false);
                break;
            default:
                s.selectBaseName(true);
                break;
            }
            // Assigning takes over the selected part only, so this also checks what another string
            // would receive from the selection.
            EncodedString window;
            window.assign(s);
            EXPECT_EQ(utf8Of(window), c.selected) << (wide ? "16-bit" : "UTF-8");
        }
    }
    EncodedString trailing("a\\b\\");
    trailing.selectWithoutTrailingBackslash();
    EXPECT_EQ(windowOf(trailing), "a\\b");
}

TEST(TextPaths, ResolveRelativePath) {
    struct Case {
        const char* base;
        const char* relative;
        const char* joined;
    };
    // The base first loses its file name, then one directory for each leading "..", and the rest
    // is joined with a backslash: "a/b/c.html" becomes "a/b", then "a", then "a\x.png". Separators
    // already in the text stay as they are. When no directory is left, further ".." are dropped
    // and no separator is written.
    const Case cases[] = {
        {"a/b/c.html", "../x.png", "a\\x.png"},
        {"a/b/c.html", "./x.png", "a/b\\x.png"},
        {"c.html", "x", "x"},
        {"a/b/c.html", "../../../x", "x"},
        {"a/b/c.html", "..x/y", "a/b\\..x/y"}, // ".." only as a whole component
        {"a/b/c.html", "..", "a\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.relative);
        EncodedString base(c.base);
        EXPECT_TRUE(EncodedString::resolveRelativePath(base, EncodedString(c.relative)));
        EXPECT_EQ(utf8Of(base), c.joined);
    }
    // The base is 16-bit and the relative path 8-bit, so the join has to reconcile the two
    // encodings.
    EncodedString wideBase(u"a/b/c.html");
    EXPECT_TRUE(EncodedString::resolveRelativePath(wideBase, EncodedString("../x.png")));
    EXPECT_EQ(utf8Of(wideBase), "a\\x.png");
}

TEST(TextPaths, Escapes) {
    EncodedString out;
    EncodedString latin;
    // Byte 0xE9 in code page 1252 is U+00E9, whose UTF-8 form is C3 A9. The escape writes those
    // two bytes, not %E9, yet the result keeps the source's code page.
    const uint8_t bytes[] = {'a', ' ', 'b', '~', 0xE9};
    latin.setText(bytes, sizeof bytes, 1252);
    ASSERT_TRUE(EncodedString::urlEncode(latin, out));
    EXPECT_EQ(utf8Of(out), "a%20b%7E%C3%A9");
    EXPECT_EQ(out.codePage(), 1252);
    ASSERT_TRUE(EncodedString::urlEncode(EncodedString("plain-text_1.0/x"), out));
    EXPECT_EQ(utf8Of(out), "plain-text_1.0/x");

    ASSERT_TRUE(EncodedString::xmlEscape(EncodedString("1 < 2 & \"x\" > 0"), out));
    EXPECT_EQ(utf8Of(out), "1 &lt; 2 &amp; &quot;x&quot; &gt; 0");
    // An apostrophe is not escaped, unlike the double quote above.
    ASSERT_TRUE(EncodedString::xmlEscape(EncodedString("it's fine"), out));
    EXPECT_EQ(utf8Of(out), "it's fine");
    const WideString escaped = xmlEscaped(WideString(u"a<b"));
    EXPECT_EQ(std::u16string(escaped.data(), escaped.length()), u"a&lt;b");
}

TEST_F(FontFolderTest, KnownFontNames) {
    useBoxFont();
    // An empty name counts as known, while a family that is not installed does not.
    EXPECT_TRUE(isKnownFontName(u""));
    EXPECT_TRUE(isKnownFontName(u"times new roman"));
    EXPECT_FALSE(isKnownFontName(u"Georgia"));
}

} // namespace
