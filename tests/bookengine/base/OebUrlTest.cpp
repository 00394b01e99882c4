// Engine addresses: the host table, write-back, resolution against a book
// with the confinement of content addresses, the orderings, query
// parameters and the fragment forms.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/OebUrl.h"

namespace {

WideString wide(const std::string& text) {
    WideString out;
    out.fromUtf8(text);
    return out;
}

std::string utf8(const WideString& text) {
    std::string out;
    text.toUtf8(out);
    return out;
}

// A refused text is reported as a failure with its words, but the helper still returns, so the
// caller goes on with whatever the url holds. The default keeps the text raw; a test that wants
// the escaped form passes false.
OebUrl parsed(const std::string& text, bool keepRaw = true) {
    OebUrl url;
    EXPECT_TRUE(OebUrl::parse(wide(text), url, keepRaw)) << text;
    return url;
}

// The query takes part in the choice of kind and code. "oeb:library" alone is kind 8 with code 1,
// and any of the queries tried here turns it into kind 4 with code 0. "pagewisp_history" gives the
// database code 8, but the same name followed by "&x=1" drops to 0. Scheme and host are matched by
// case, and a bare "http:" is refused where a bare "https:" parses.
TEST(OebUrlAddresses, HostsKindsAndCodes) {
    struct Case {
        const char* text;
        bool parses;
        int32_t kind;
        int32_t hostCode;
    } const cases[] = {
        {"oeb:library", true, 8, 1},
        {"oeb:library?title=Emma", true, 4, 0},
        {"oeb:library?name=x", true, 4, 0},
        {"oeb:database?name=pagewisp_history", true, 5, 8},
        {"oeb:database?name=pagewisp_history&x=1", true, 5, 0},
        {"oeb:database?name=pagewisp_wordlist", true, 5, 7},
        {"oeb:cart?name=a", true, 0, 5},
        {"oeb:pws_iconlib", true, 0, 6},
        {"oeb:Library", false, 0, 0},
        {"OEB:library", false, 0, 0},
        {"Oeb:cart", false, 0, 0},
        {"http:", false, 0, 0},
        {"https:", true, 1, 0},
        {"mailto:a@b", true, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OebUrl url;
        ASSERT_EQ(OebUrl::parse(wide(c.text), url, true), c.parses);
        // The zeros in a refused row only fill the columns, so kind and code are not compared
        // there.
        if (!c.parses)
            continue;
        EXPECT_EQ(url.kind, c.kind);
        EXPECT_EQ(url.hostCode, c.hostCode);
    }
}

TEST(OebUrlAddresses, WriteBack) {
    // The old text shows that a failed write-back empties the output instead of leaving what was
    // there.
    WideString out(u"stale");
    // A library-like page has no written form.
    EXPECT_FALSE(OebUrl::format(out, parsed("oeb:library"), true));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(resolveToText(wide("oeb:bookmarks"), out, parsed("/a/b.vela")));
    EXPECT_TRUE(out.isEmpty());

    // A path with "?" and blanks: kept raw it writes back as it came,
    // escaped it reads as the path again without the query, "?" and all.
    const std::string path = "C:\\books\\a b?c.htm";
    // The second argument of the helper decides what is stored, and the last one of format decides
    // how a stored escaped address is written. Raw text comes back unchanged even when format is
    // given true.
    OebUrl raw = parsed(path, true);
    ASSERT_TRUE(OebUrl::format(out, raw, true));
    EXPECT_EQ(utf8(out), path);
    // With the colon as %3A, the backslash as %5C, the blank as %20 and the question mark as %3F,
    // the stored address no longer holds a "?" that could be taken for the start of a query.
    // Format with true writes that stored form, with false the decoded path.
    OebUrl escaped = parsed(path, false);
    ASSERT_TRUE(OebUrl::format(out, escaped, true));
    EXPECT_EQ(utf8(out), "C%3A%5Cbooks%5Ca%20b%3Fc.htm");
    ASSERT_TRUE(OebUrl::format(out, escaped, false));
    EXPECT_EQ(utf8(out), path);

    EncodedString encoded;
    // The address goes through an EncodedString and back in two ways: as text it gives the plain
    // path, and through parseEncoded it gives the same escaped address as parsing without keepRaw.
    ASSERT_TRUE(encoded.assignUrl(escaped));
    EXPECT_EQ(encoded.kind(), kEncodingUnits);
    WideString back;
    ASSERT_TRUE(back.assign(encoded));
    EXPECT_EQ(utf8(back), path);
    OebUrl reparsed;
    ASSERT_TRUE(OebUrl::parseEncoded(encoded, reparsed));
    EXPECT_EQ(reparsed.address, escaped.address);

    // An address without content cannot be assigned. The object held a good value just before, so
    // the error code must come from this call.
    OebUrl empty;
    EXPECT_FALSE(encoded.assignUrl(empty));
    EXPECT_EQ(encoded.errorCode(), kTextErrorMemory);
}

TEST(OebUrlAddresses, ResolutionAgainstAFileAndAPage) {
    // A relative text replaces the last part of the base. "/lib/books/book.vela" loses
    // "book.vela", gains "other.vela", and the joined path is written with backslashes and escaped
    // as "%5Clib%5Cbooks%5Cother.vela". Query and fragment are split off first and stay readable.
    // A fragment alone keeps the base as it was written, slashes included, and an engine page
    // ignores the base.
    const OebUrl book = parsed("/lib/books/book.vela");
    struct Case {
        const char* text;
        const char* result; // with query and fragment
    } const cases[] = {
        {"other.vela", "%5Clib%5Cbooks%5Cother.vela"},
        {"sub/page.htm?x=1#top", "%5Clib%5Cbooks%5Csub%5Cpage.htm?x=1#top"},
        {"./pic.gif", "%5Clib%5Cbooks%5Cpic.gif"},
        {"#anchor", "/lib/books/book.vela#anchor"},
        {"oeb:cart?name=a", "oeb:cart?name=a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WideString out;
        ASSERT_TRUE(resolveToText(wide(c.text), out, book));
        EXPECT_EQ(utf8(out), c.result);
    }

    // A page base gives way to whatever the text names, files included.
    WideString out;
    ASSERT_TRUE(resolveToText(wide("C:\\x.htm"), out, parsed("oeb:cart")));
    EXPECT_EQ(utf8(out), "C:\\x.htm");
    // Redirects, databases and library pages are no base.
    EXPECT_FALSE(resolveToText(wide("x.htm"), out, parsed("oeb:redirect?title=x")));
    EXPECT_FALSE(resolveToText(wide("x.htm"), out, parsed("oeb:database?name=x")));

    // Inside a container the relative ".prc" names the container again.
    OebUrl inner = parsed("/lib/books/book.prc/pages/a.htm");
    // A plain join with the folder of a.htm would give "book.prc/pages/book.prc/b.htm". The
    // leading container name restarts the path at the container instead, which also drops "pages".
    ASSERT_TRUE(resolveToText(wide("book.prc/b.htm"), out, inner));
    EXPECT_EQ(utf8(out), "%5Clib%5Cbooks%5Cbook.prc%5Cb.htm");
    // The container counts as one folder level: the first ".." leaves "pages", the second leaves
    // "book.prc", and the text lands beside the book.
    ASSERT_TRUE(resolveToText(wide("../../other.vela"), out, inner));
    EXPECT_EQ(utf8(out), "%5Clib%5Cbooks%5Cother.vela");
}

TEST(OebUrlAddresses, ContentAddressesStayInTheBooksFolder) {
    const OebUrl book = parsed("C:\\lib\\books\\book.prc");
    const char* const refused[] = {
        "..\\..\\x.htm",    // climbs out
        "a\\..\\..\\x.htm", // a ".." the join leaves in place
        "C:\\x.htm",        // drive-absolute
        "\\\\host\\s\\x.vela", "\\x.htm",    "/x.htm",
        "%2E%2E%5Cx.htm", // decoded before the check
        "book.prc\\..\\..\\x", "file:x.htm", "https://host/x.htm",
        "a%00b.htm",           "a%0Ab.htm",
    };
    // Besides climbing and rooted paths, the list has texts with a scheme of their own and names
    // whose escapes decode to a NUL (%00) or a line feed (%0A). Each must fail with the book as
    // base.
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        OebUrl out;
        EXPECT_FALSE(OebUrl::setFromText(out, wide(text), &book));
    }
    OebUrl sibling;
    ASSERT_TRUE(OebUrl::setFromText(sibling, wide("other.vela"), &book));
    WideString path;
    ASSERT_TRUE(OebUrl::format(path, sibling, false));
    EXPECT_EQ(utf8(path), "C:\\lib\\books\\other.vela");
    // This one climbs to "C:\lib" and comes back into "books", so a leading ".." alone is no
    // ground for refusal; what counts is that the joined path ends in the book's folder.
    ASSERT_TRUE(OebUrl::setFromText(sibling, wide("..\\books\\x.htm"), &book));

    // The user's own addresses are joined as they are.
    OebUrl own;
    // The same text that setFromText refuses above is accepted by resolve: from "C:\lib\books" two
    // steps up lead to the root of the drive.
    ASSERT_TRUE(OebUrl::resolve(book, own, wide("..\\..\\x.htm"), false));
    ASSERT_TRUE(OebUrl::format(path, own, false));
    EXPECT_EQ(utf8(path), "C:\\x.htm");
    ASSERT_TRUE(OebUrl::resolve(book, own, wide("D:\\x.htm"), false));
    ASSERT_TRUE(OebUrl::format(path, own, false));
    EXPECT_EQ(utf8(path), "D:\\x.htm");
}

TEST(OebUrlAddresses, AbsoluteFiles) {
    EXPECT_TRUE(parsed("C:\\a").isAbsoluteFile());
    EXPECT_TRUE(parsed("\\\\h\\s").isAbsoluteFile());
    // The text is stored with its escapes, so the drive and the backslash are recognised only
    // after decoding to "C:\a".
    EXPECT_TRUE(parsed("C%3A%5Ca", true).isAbsoluteFile());
    // A drive without a path after it does not count as absolute, while an engine page does
    // although it names no file.
    EXPECT_FALSE(parsed("C:").isAbsoluteFile());
    EXPECT_FALSE(parsed("a\\b").isAbsoluteFile());
    EXPECT_TRUE(parsed("oeb:cart").isAbsoluteFile());
}

TEST(OebUrlAddresses, Orderings) {
    const OebUrl page = parsed("oeb:bookstore");
    const OebUrl cart = parsed("oeb:cart");
    const OebUrl file = parsed("/a.vela");
    // The sign is the reverse of strcmp: 1 means that the first address belongs before the second.
    // "/a" goes before "/ab", and "/b" goes after "/ab" although it is shorter, so the letters
    // decide and not the length.
    EXPECT_EQ(OebUrl::compare(page, file, nullptr), 1);
    EXPECT_EQ(OebUrl::compare(file, page, nullptr), -1);
    EXPECT_EQ(OebUrl::compareAddress(page, cart), 1);
    EXPECT_EQ(OebUrl::compareAddress(parsed("/a"), parsed("/ab")), 1);
    EXPECT_EQ(OebUrl::compareAddress(parsed("/b"), parsed("/ab")), -1);

    OebUrl reserved = file;
    // A copy of the same address with its kind set by hand to 3 must still tie with the original.
    reserved.kind = 3;
    EXPECT_EQ(OebUrl::compareAddress(reserved, file), 0);

    OebUrl a;
    OebUrl b;
    ASSERT_TRUE(OebUrl::setFromText(a, wide("/a.vela#one")));
    ASSERT_TRUE(OebUrl::setFromText(b, wide("/a.vela#two")));
    // Without a third argument the fragments are left out, so "#one" and "#two" tie.
    EXPECT_EQ(OebUrl::compare(a, b, nullptr), 0);
    const WideString one(u"#one");
    // With a wanted fragment, the address that carries it goes first. The answer is one-sided:
    // with the arguments swapped it is 0 and not -1, so callers cannot get one direction by
    // negating the other.
    EXPECT_EQ(OebUrl::compare(a, b, &one), 1);
    EXPECT_EQ(OebUrl::compare(b, a, &one), 0);
}

TEST(OebUrlAddresses, QueryParameters) {
    struct Case {
        const char* text;
        bool found;
        std::vector<int32_t> codes;
        std::vector<std::string> values;
    } const cases[] = {
        {"oeb:cart?name=word&title=&x=5", true, {1, 3, 0}, {"word", "", "5"}},
        {"oeb:cart?cat=c&action=go&subpath=s&param=p", true, {2, 4, 5, 6}, {"c", "go", "s", "p"}},
        {"oeb:cart?=5", false, {}, {}},
        {"oeb:cart?name", false, {}, {}},
        {"oeb:cart", false, {}, {}},
        {"/a?name=x", true, {1}, {"x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Codes and values run in parallel, one pair for each parameter. An unknown name such as
        // "x" keeps its value under code 0, and an empty value still counts, as "title=" shows. A
        // parameter without a name or without "=" yields no pair, and the function then answers
        // false.
        std::vector<int32_t> codes;
        std::vector<WideString> values;
        EXPECT_EQ(OebUrl::parseQueryParameters(codes, parsed(c.text), values), c.found);
        EXPECT_EQ(codes, c.codes);
        std::vector<std::string> texts;
        for (const WideString& value : values)
            texts.push_back(utf8(value));
        EXPECT_EQ(texts, c.values);
    }
}

TEST(OebUrlAddresses, Fragments) {
    struct Position {
        const char* text;
        int32_t position;
    } const positions[] = {
        {"##-pos120", 120},        {"##-pos", -1}, {"#-pos5", -1}, {"##-x-pos7-y", 7},
        {"##-pos99999999999", -1},
    };
    // The number is looked for after a double hash, not necessarily at once: "##-x-pos7-y" gives
    // 7, the digits ending at the next "-". A single hash, missing digits or a number beyond 32
    // bits give -1.
    for (const Position& c : positions)
        EXPECT_EQ(positionFromFragment(wide(c.text)), c.position) << c.text;

    EXPECT_TRUE(hasDoubleHashFragment(wide("a##b")));
    EXPECT_FALSE(hasDoubleHashFragment(wide("a#b#")));
    WideString out;
    EXPECT_TRUE(hashFragment(wide("a?b#c"), out));
    EXPECT_EQ(utf8(out), "#c");
    EXPECT_FALSE(hashFragment(wide("abc"), out));
    EXPECT_TRUE(queryPart(wide("a?b=1"), out, false));
    EXPECT_EQ(utf8(out), "b=1");
    EXPECT_TRUE(queryPart(wide("a?b=1"), out, true));
    EXPECT_EQ(utf8(out), "?b=1");
    EXPECT_FALSE(queryPart(wide("a"), out, true));

    int32_t number = 0;
    // The two outputs exclude each other. A suffix of digits fills the number and empties the
    // text, any other suffix fills the text and sets the number to -1.
    EXPECT_TRUE(splitDollarSuffix(wide("x$12"), out, &number));
    EXPECT_EQ(number, 12);
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(splitDollarSuffix(wide("x$tableid=3"), out, &number));
    EXPECT_EQ(number, -1);
    EXPECT_EQ(utf8(out), "tableid=3");
    EXPECT_FALSE(splitDollarSuffix(wide("x"), out, &number));
    EXPECT_EQ(number, -1);

    OebUrl url;
    // The fragment is written in the form that positionFromFragment reads. The embedded object
    // then replaces it, and the path loses its query, so "?x" is gone.
    ASSERT_TRUE(url.setPositionFragment(42));
    EXPECT_EQ(utf8(url.fragment), "##-pos42");
    ASSERT_TRUE(url.setEmbeddedObjectFragment(wide("media/clip.ogg?x")));
    EXPECT_EQ(utf8(url.fragment), "$eo=media/clip.ogg");
    EXPECT_TRUE(isPageOrNumbered(parsed("oeb:cart")));
    EXPECT_FALSE(isPageOrNumbered(parsed("/a")));
}

} // namespace
