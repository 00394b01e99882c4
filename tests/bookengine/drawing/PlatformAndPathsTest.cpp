// The platform object's tables, path selections, the relative-path join and
// the escapes.

#include "DrawingSupport.h"

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/TextPaths.h"
#include "bookengine/layout/HandlerList.h"
#include "bookengine/reader/GenericPlatform.h"

#include <string>

namespace {

// Copies just the bytes between the read position and the read limit, so a selection that narrows
// this window can be compared as a plain string. The bytes come out in whatever encoding the text
// has, so 16-bit text has to go through utf8Of instead.
std::string windowOf(const EncodedString& s) {
    return std::string(reinterpret_cast<const char*>(s.data()) + s.readPosition(),
                       s.readLimit() - s.readPosition());
}

// Converts a copy, so the caller's text keeps its own encoding and code page. The Escapes case
// depends on this: it reads out.codePage() after passing out to this helper. 65001 is the UTF-8
// code page.
std::string utf8Of(const EncodedString& s) {
    EncodedString copy(s);
    copy.convert(kEncodingMultiByte, 65001);
    return windowOf(copy);
}

TEST(GenericPlatform, Tables) {
    GenericPlatform platform;
    for (int id : {18, 21, 22, 50})
        EXPECT_EQ(platform.metric(id), 0) << id;
    EXPECT_EQ(platform.metric(45), 70);
    EXPECT_EQ(platform.metric(2), 110);
    EXPECT_EQ(defaultColor(39), 0xC56A31u);
    EXPECT_EQ(defaultColor(41), 0x7F0000u);
    EXPECT_EQ(defaultColor(1), 0xFFFFFFu);
    WideString version;
    // The length of 30 is 13 units for "6.2 build 619" plus 17 for the bracketed name. The string
    // is built from data and length, so a terminator counted in the length would make the
    // comparison fail.
    ASSERT_TRUE(GenericPlatform::versionText(version));
    EXPECT_EQ(version.length(), 30u);
    EXPECT_EQ(std::u16string(version.data(), version.length()), u"6.2 build 619(GenericPlatform)");
    WideString code;
    languageCodeText(code, 0x0409);
    EXPECT_EQ(std::u16string(code.data(), code.length()), u"en-us");
    languageCodeText(code, 0x0016); // neutral Portuguese, not in the table: tried as 0x0416
    EXPECT_EQ(std::u16string(code.data(), code.length()), u"pt-br");
    // An identifier with no match gives the word "neutral". The same string object has been filled
    // twice by now, so the exact comparison also shows that a call replaces the old text instead
    // of adding to it.
    languageCodeText(code, 0x7F7F);
    EXPECT_EQ(std::u16string(code.data(), code.length()), u"neutral");
}

TEST(TextPaths, Selections) {
    struct Case {
        const char* text;
        int which; // 0 directory, 1 extension, 2 extension with dot, 3 base name, 4 base with dir
        const char* selected;
    };
    // The last dot starts the extension, so "name.tar.gz" gives "gz" and base name "name.tar". A
    // dot in a directory name does not count: "dir.d/name" has no extension. The separator itself
    // is not part of the selected directory.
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
            // Built anew for each encoding, because a selection changes the window of the object
            // it is called on.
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
            // The selection is assigned to a second object and compared there, so the case also
            // covers assign() taking over the selected part of a narrowed text.
            EncodedString window;
            window.assign(s);
            EXPECT_EQ(utf8Of(window), c.selected) << (wide ? "16-bit" : "UTF-8");
        }
    }
    EncodedString trailing("a\\b\\");
    trailing.selectWithoutTrailingBackslash();
    EXPECT_EQ(windowOf(trailing), "a\\b");
}

// The join drops the base's file name, then one directory per leading "..", and puts a backslash
// before the rest. For "a/b/c.html" and "../x.png", dropping the name leaves "a/b", ".." leaves
// "a", and the result is "a\x.png". Slashes inside either input stay as they are. When no
// directory is left, extra ".." parts are ignored and no separator is added.
TEST(TextPaths, ResolveRelativePath) {
    struct Case {
        const char* base;
        const char* relative;
        const char* joined;
    };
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
    // The base is 16-bit and the relative path 8-bit here, so the join has to cope with two
    // encodings in one call.
    EncodedString wideBase(u"a/b/c.html");
    EXPECT_TRUE(EncodedString::resolveRelativePath(wideBase, EncodedString("../x.png")));
    EXPECT_EQ(utf8Of(wideBase), "a\\x.png");
}

TEST(TextPaths, Escapes) {
    EncodedString out;
    EncodedString latin;
    // Byte 0xE9 is e-acute in code page 1252. The expected "%C3%A9" is its UTF-8 form, so the
    // encoder converts before it escapes, while the result still carries code page 1252.
    const uint8_t bytes[] = {'a', ' ', 'b', '~', 0xE9};
    latin.setText(bytes, sizeof bytes, 1252);
    ASSERT_TRUE(EncodedString::urlEncode(latin, out));
    EXPECT_EQ(utf8Of(out), "a%20b%7E%C3%A9");
    EXPECT_EQ(out.codePage(), 1252);
    // Letters, digits, "-", "_", "." and "/" pass unchanged, unlike the "~" above. Reusing out
    // also shows that its earlier content is replaced.
    ASSERT_TRUE(EncodedString::urlEncode(EncodedString("plain-text_1.0/x"), out));
    EXPECT_EQ(utf8Of(out), "plain-text_1.0/x");

    ASSERT_TRUE(EncodedString::xmlEscape(EncodedString("1 < 2 & \"x\" > 0"), out));
    EXPECT_EQ(utf8Of(out), "1 &lt; 2 &amp; &quot;x&quot; &gt; 0");
    ASSERT_TRUE(EncodedString::xmlEscape(EncodedString("it's fine"), out));
    EXPECT_EQ(utf8Of(out), "it's fine");
    const WideString escaped = xmlEscaped(WideString(u"a<b"));
    EXPECT_EQ(std::u16string(escaped.data(), escaped.length()), u"a&lt;b");
}

// The folder holds one font, named "Times New Roman", so the lower-case match shows that case is
// ignored. Georgia is unknown because the font store looks at this folder, whatever the machine
// has installed.
TEST_F(FontFolderTest, KnownFontNames) {
    useBoxFont();
    EXPECT_TRUE(isKnownFontName(u""));
    EXPECT_TRUE(isKnownFontName(u"times new roman"));
    EXPECT_FALSE(isKnownFontName(u"Georgia"));
}

// Counts its calls and, when both list and removeSelf are set, takes itself out of the list while
// that list is still dispatching.
struct Counter : Handler {
    int handle(const void*) override {
        ++calls;
        if (list && removeSelf)
            list->remove(this);
        return calls;
    }
    HandlerList* list = nullptr;
    bool removeSelf = false;
    int calls = 0;
};

TEST(HandlerList, AddRemoveAndRemovalDuringDispatch) {
    HandlerList list;
    // The handler that removes itself sits between two others, so the removal happens while c is
    // still waiting for its call.
    Counter a, b, c;
    b.list = &list;
    b.removeSelf = true;
    ASSERT_TRUE(list.add(&a));
    ASSERT_TRUE(list.add(&b));
    ASSERT_TRUE(list.add(&c));
    EXPECT_TRUE(list.contains(&b));
    EXPECT_EQ(list.dispatch(nullptr), 1);
    EXPECT_FALSE(list.isBusy());
    EXPECT_EQ(list.count(), 2u); // compacted after the dispatch
    EXPECT_FALSE(list.contains(&b));
    list.dispatch(nullptr);
    EXPECT_EQ(b.calls, 1); // not called again
    EXPECT_EQ(a.calls, 2);
    // A handler that has already left the list is reported as not found, so a second removal
    // returns false.
    EXPECT_FALSE(list.remove(&b));
    EXPECT_TRUE(list.remove(&a));
    EXPECT_EQ(list.count(), 1u);
}

} // namespace
