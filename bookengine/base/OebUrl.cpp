/*
 * Turns address text into OebUrl values, joins relative addresses to a base, writes addresses back
 * as text, compares them, and builds or reads their query and fragment parts. setFromText splits
 * off the fragment and lets parse sort the rest into a kind; resolve does this for a link and
 * hands the result to combine. File addresses are held percent-escaped, but combine checks and
 * joins their decoded paths and escapes the joined path again. Decoding is done by format, and
 * only when the query is left out, so code that needs a real path asks for the address without its
 * query.
 */
#include "bookengine/base/OebUrl.h"

#include "bookengine/base/CharProperties.h"
#include "bookengine/base/EncodedString.h"

#include <cstring>

namespace {

// Pairs the name after "oeb:" with the value stored in hostCode. Codes need not be unique:
// redirect and database share 0 and are told apart by kind.
struct Host {
    const char16_t* name;
    int32_t code;
};

// In the order they are searched.
constexpr Host kHosts[] = {
    {u"pws_iconlib", 6}, {u"library", 1}, {u"redirect", 0}, {u"bookstore", 2},
    {u"bookmarks", 3},   {u"about", 4},   {u"cart", 5},     {u"database", 0},
};

// These two are matched against the whole text, so a fragment or a further parameter makes the
// address an ordinary database with host code 0.
constexpr char16_t kHistoryAddress[] = u"oeb:database?name=pagewisp_history";
constexpr char16_t kWordListAddress[] = u"oeb:database?name=pagewisp_wordlist";

bool startsWith(const WideString& text, uint32_t from, const char16_t* prefix) {
    const uint32_t n = wideTextLength(prefix);
    // The first test keeps the unsigned subtraction from wrapping when from lies past the end.
    if (text.length() < from || text.length() - from < n)
        return false;
    return std::memcmp(text.data() + from, prefix, n * sizeof(char16_t)) == 0;
}

bool equalsWhole(const WideString& text, const char16_t* other) {
    const uint32_t n = wideTextLength(other);
    return text.length() == n && (n == 0 || std::memcmp(text.data(), other, n * 2) == 0);
}

// Compares the units from from up to, but not including, to. The caller keeps to within the text,
// since only the size of the range is checked here.
bool equalsRange(const WideString& text, uint32_t from, uint32_t to, const char16_t* other) {
    const uint32_t n = wideTextLength(other);
    return to - from == n && (n == 0 || std::memcmp(text.data() + from, other, n * 2) == 0);
}

// The units a strict escape leaves alone. "?" is not among them, so a path that was escaped this
// way holds none, and the first "?" in its address starts the query.
bool isStrict(char16_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-':
    case '_':
    case '.':
    case '!':
    case '~':
    case '*':
    case '\'':
    case '(':
    case ')':
        return true;
    default:
        return false;
    }
}

// Neither set holds "%", "#" or a blank, so these are escaped in both modes.
bool isBroadExtra(char16_t c) {
    switch (c) {
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case '=':
    case '?':
    case '@':
        return true;
    default:
        return false;
    }
}

// out is emptied before text is read, so the two must be different objects. An empty or reversed
// range gives an empty text and still succeeds, which callers use when a searched mark is missing.
bool assignRange(WideString& out, const WideString& text, uint32_t from, uint32_t to) {
    out.setEmpty();
    if (to <= from)
        return true;
    return out.append(text.data() + from, to - from);
}

// "oeb:" written with other letter case is not the engine's scheme, nor a
// file: it names nothing.
bool startsWithEngineSchemeInOtherCase(const WideString& text) {
    // The exact lower-case spelling passes this test too, so parse must look for "oeb:" before it
    // asks here.
    if (text.length() < 4 || text.data()[3] != ':')
        return false;
    for (uint32_t i = 0; i < 3; ++i)
        if ((text.data()[i] | 0x20) != u"oeb"[i])
            return false;
    return true;
}

} // namespace

bool urlEscapeText(const WideString& text, bool broad, WideString& out) {
    static const char16_t kHex[] = u"0123456789ABCDEF";
    // The result is built apart and copied last, so out may be the same object as text, as it is
    // in parse, and stays unchanged on failure.
    WideString result;
    for (uint32_t i = 0; i < text.length(); ++i) {
        const char16_t c = text.data()[i];
        if (c > 255 || isStrict(c) || (broad && isBroadExtra(c))) {
            if (!result.append(&c, 1))
                return false;
            continue;
        }
        // c is at most 255 here, so both indexes stay within the 16 digits: "/" is 0x2F and
        // becomes "%2F".
        const char16_t escape[3] = {u'%', kHex[c >> 4], kHex[c & 15]};
        if (!result.append(escape, 3))
            return false;
    }
    out = result;
    return true;
}

bool urlDecodeText(const WideString& text, WideString& out) {
    WideString result;
    const char16_t* p = text.data();
    const uint32_t n = text.length();
    // One pass only: "%2541" becomes "%41", not "A". Text decoded once must not be decoded again,
    // or an escaped "%" would change its meaning.
    for (uint32_t i = 0; i < n; ++i) {
        char16_t c = p[i];
        if (c == '+') {
            c = ' ';
        } else if (c == '%' && i + 2 < n) {
            // The test above makes sure that two units follow the "%", so one cut off at the end,
            // as in "a%4", is copied as it stands.
            const int high = hexValue(p[i + 1]);
            const int low = hexValue(p[i + 2]);
            if (high >= 0 && low >= 0) {
                c = static_cast<char16_t>(high * 16 + low);
                i += 2;
            }
        }
        if (!result.append(&c, 1))
            return false;
    }
    out = result;
    return true;
}

uint32_t OebUrl::addressLength(const WideString& text) {
    for (uint32_t i = 0; i < text.length(); ++i)
        if (text.data()[i] == '$' || text.data()[i] == '#')
            return i;
    return text.length();
}

bool OebUrl::parse(const WideString& text, OebUrl& out, bool keepRaw) {
    out.number = 0;
    const uint32_t a = addressLength(text);
    if (startsWith(text, 0, u"oeb:")) {
        // query ends as the index of the first "?" or, without one, as the address length. Either
        // way the host name runs from 4 to query: in "oeb:library?title=x" it is 4 to 11.
        uint32_t query = a;
        for (uint32_t i = 4; i < a; ++i) {
            if (text.data()[i] == '?') {
                query = i;
                break;
            }
        }
        // A code of 0 or more replaces the host's own code further down; -1 means that the host
        // table decides.
        int32_t specialCode = -1;
        if (query < a) {
            if (!assignRange(out.address, text, query, a))
                return false;
            if (equalsWhole(text, kHistoryAddress))
                specialCode = 8;
            else if (equalsWhole(text, kWordListAddress))
                specialCode = 7;
        } else {
            out.address.setEmpty();
        }
        const Host* host = nullptr;
        for (const Host& h : kHosts) {
            if (equalsRange(text, 4, query, h.name)) {
                host = &h;
                break;
            }
        }
        // address has already been written at this point, which is why a failed parse leaves
        // partial values in out.
        if (!host)
            return false;
        out.hostCode = specialCode >= 0 ? specialCode : host->code;
        // Library, bookmarks and about become library pages, a kind that format does not write
        // back. The other hosts start as pages, and the tests below may still change the kind.
        out.kind =
            (out.hostCode == 1 || out.hostCode == 3 || out.hostCode == 4) ? kLibraryPage : kPage;
        const bool library = specialCode < 0 && host->code == 1;
        if (library &&
            (startsWith(out.address, 0, u"?title=") || startsWith(out.address, 0, u"?name="))) {
            // "oeb:library?title=x" is stored as a redirect with code 0, so format writes it as
            // "oeb:redirect?title=x".
            out.kind = kRedirect;
            out.hostCode = 0;
        } else if (equalsWhole(WideString(host->name), u"redirect")) {
            // Decided by the host's name because its code, 0, would fit database as well.
            out.kind = kRedirect;
        } else if (equalsWhole(WideString(host->name), u"database")) {
            out.kind = kDatabase;
        }
        return true;
    }
    if (startsWith(text, 0, u"http:") || startsWithEngineSchemeInOtherCase(text))
        return false;
    out.kind = kFile;
    out.hostCode = 0;
    if (!assignRange(out.address, text, 0, a))
        return false;
    // With keepRaw the text is taken as already escaped and its "?" still starts a query. Without
    // it the text is a plain path, and the whole of it is escaped: "a b?.prc" becomes
    // "a%20b%3F.prc".
    if (!keepRaw)
        return urlEscapeText(out.address, false, out.address);
    return true;
}

bool OebUrl::parseEncoded(const EncodedString& text, OebUrl& out) {
    WideString wide;
    return wide.assign(text) && parse(wide, out, false);
}

bool OebUrl::setFromText(OebUrl& url, const WideString& text, const OebUrl* base) {
    // resolve calls back here without a base, so the two do not call each other endlessly.
    if (base)
        return resolve(*base, url, text);
    const uint32_t a = addressLength(text);
    // Everything from the first mark on is kept: "a.html#x$3" gives the fragment "#x$3". parse
    // does not touch the fragment, so this holds, even when parse then fails.
    if (!assignRange(url.fragment, text, a, text.length()))
        return false;
    return parse(text, url, true);
}

bool OebUrl::format(WideString& out, const OebUrl& url, bool withQuery) {
    // out is emptied before url is read, so it must not be the address or fragment of url itself.
    out.setEmpty();
    WideString result;
    bool ok = true;
    switch (url.kind) {
    case kPage: {
        const Host* host = nullptr;
        // The first entry with the code wins. Pages made by parse carry 2, 5 or 6, each of which
        // stands in the table once.
        for (const Host& h : kHosts) {
            if (h.code == url.hostCode) {
                host = &h;
                break;
            }
        }
        ok = host && result.append(u"oeb:", 4) &&
             result.append(host->name, wideTextLength(host->name)) && result.append(url.address);
        break;
    }
    case kRedirect:
        ok = result.append(u"oeb:redirect", 12) && result.append(url.address);
        break;
    case kDatabase:
        ok = result.append(u"oeb:database", 12) && result.append(url.address);
        break;
    case kFile:
    case kNumberedPage:
    case 3:
    case 6:
        ok = result.append(url.address);
        break;
    default:
        ok = false;
        break;
    }
    if (!ok)
        return false;
    if (!withQuery) {
        // The cut must come before the decoding: a "%3F" in the path turns into a "?" that belongs
        // to the file name and must not end it. Without a "?" the whole text is kept.
        const uint32_t mark = result.indexOf('?', 0);
        WideString cut;
        if (!assignRange(cut, result, 0, mark) || !urlDecodeText(cut, result))
            return false;
    }
    out = result;
    return true;
}

bool OebUrl::formatWithFragment(WideString& out, const OebUrl& url) {
    if (!format(out, url, true))
        return false;
    // The fragment is added as it is stored, neither escaped nor decoded.
    if (!out.append(url.fragment)) {
        out.setEmpty();
        return false;
    }
    return true;
}

bool OebUrl::setDollarFragment(int32_t value) {
    // Built apart so that fragment keeps its old value when memory runs out; the other fragment
    // setters work the same way. The value 7 gives "$7".
    WideString text;
    if (!text.append(u"$", 1) || !text.appendInt(value))
        return false;
    fragment = text;
    return true;
}

bool OebUrl::setDollarText(const WideString& text) {
    WideString result;
    if (!result.append(u"$", 1) || !result.append(text))
        return false;
    fragment = result;
    return true;
}

// Writes the form positionFromFragment reads: 120 gives "##-pos120", which is read back as 120.
bool OebUrl::setPositionFragment(int32_t value) {
    WideString text;
    if (!text.append(u"##-pos", 6) || !text.appendInt(value))
        return false;
    fragment = text;
    return true;
}

bool OebUrl::setEmbeddedObjectFragment(const WideString& text) {
    WideString before;
    WideString result;
    // "pic?x=1" gives "$eo=pic"; without a "?" the whole text is used.
    if (!assignRange(before, text, 0, text.indexOf('?', 0)) || !result.append(u"$eo=", 4) ||
        !result.append(before))
        return false;
    fragment = result;
    return true;
}

namespace {

// The index of the last ".prc" in text; its length when there is none.
uint32_t lastContainerMark(const WideString& text) {
    // i is the end of a four-unit window that moves back from the end of the text, so
    // "a.prc/b.prc" gives 7. The match is exact in letter case and need not end a path component.
    for (uint32_t i = text.length(); i >= 4; --i)
        if (equalsRange(text, i - 4, i, u".prc"))
            return i - 4;
    return text.length();
}

bool isSeparator(char16_t c) {
    return c == '\\' || c == '/';
}

// The index after the last separator of text (0 when it has none).
uint32_t afterLastSeparator(const WideString& text) {
    for (uint32_t i = text.length(); i > 0; --i)
        if (isSeparator(text.data()[i - 1]))
            return i;
    return 0;
}

// Run on decoded paths, so it also finds what was written as an escape, such as "%00" or "%0A".
bool hasControlCharacter(const WideString& text) {
    for (uint32_t i = 0; i < text.length(); ++i)
        if (text.data()[i] < 0x20 || text.data()[i] == 0x7F)
            return true;
    return false;
}

// A drive counts only with a backslash after the colon. "C:/x" is therefore not absolute here, but
// a confined join still refuses it for its ":".
bool isAbsoluteLocalPath(const WideString& path) {
    const char16_t* p = path.data();
    const uint32_t n = path.length();
    return (n > 1 && p[0] == '\\' && p[1] == '\\') || (n > 2 && p[1] == ':' && p[2] == '\\');
}

// The folder a content address may reach from its base path (decoded): the
// folder of the base file, or of its container when the base lies inside
// one (a kind-2 address records the container's length; a ".prc" marks a
// container otherwise). Ends with no separator; empty for a bare name.
void confinementRoot(const OebUrl& base, const WideString& basePath, WideString& root) {
    // file is the length of the base file's own path. For "D:\Books\a.prc\ch1.html" the mark is at
    // 10, so file is 14, the container is "D:\Books\a.prc" and the root becomes "D:\Books".
    uint32_t file = basePath.length();
    if (base.kind == OebUrl::kNumberedPage && base.number > 0 &&
        static_cast<uint32_t>(base.number) <= basePath.length()) {
        file = static_cast<uint32_t>(base.number);
    } else if (lastContainerMark(basePath) < basePath.length()) {
        file = lastContainerMark(basePath) + 4;
    }
    WideString container;
    basePath.substring(container, 0, file);
    const uint32_t folder = afterLastSeparator(container);
    container.substring(root, 0, folder ? folder - 1 : 0);
    // Compared with the joined path, whose separators are backslashes.
    root.replaceChar('/', '\\', root.length());
}

// The relative part of a content address as it will be joined: no control
// character, no scheme or drive, not rooted.
bool isJoinableRelativePath(const WideString& relative) {
    // A ":" is refused anywhere in the path, since it could name a scheme or a drive. The caller
    // passes decoded text, so "%3A" is caught as well.
    if (hasControlCharacter(relative) || relative.indexOf(':', 0) < relative.length())
        return false;
    // The path is empty when the address is only a query, such as "?x=1"; that is allowed.
    return relative.isEmpty() || !isSeparator(relative.data()[0]);
}

// The joined path stays below root and keeps no "." or ".." component.
bool staysInside(const WideString& root, const WideString& joined) {
    uint32_t start = 0;
    if (!root.isEmpty()) {
        // The separator after the root is part of the test: without it "D:\Books2\x" would count
        // as inside "D:\Books". The text after it must not be empty.
        if (joined.length() <= root.length() + 1 ||
            std::memcmp(joined.data(), root.data(), root.length() * 2) != 0 ||
            !isSeparator(joined.data()[root.length()]))
            return false;
        // Components are checked only below the root, so a ".." in the base's own folder does not
        // count against the link.
        start = root.length() + 1;
    } else if (isAbsoluteLocalPath(joined) ||
               (!joined.isEmpty() && isSeparator(joined.data()[0]))) {
        return false;
    }
    const char16_t* p = joined.data();
    const uint32_t n = joined.length();
    // start may equal n after a trailing separator; the component is then empty and no unit is
    // read.
    while (start <= n) {
        uint32_t end = start;
        while (end < n && !isSeparator(p[end]))
            ++end;
        const uint32_t length = end - start;
        if ((length == 1 && p[start] == '.') ||
            (length == 2 && p[start] == '.' && p[start + 1] == '.'))
            return false;
        start = end + 1;
    }
    return !hasControlCharacter(joined);
}

} // namespace

bool OebUrl::isAbsoluteFile() const {
    if (kind < kFile || kind > 3)
        return true;
    WideString path;
    // A path that format cannot produce counts as not absolute.
    return format(path, *this, false) && isAbsoluteLocalPath(path);
}

bool OebUrl::combine(OebUrl& output, const OebUrl& relative, bool confined) {
    const bool fileBase = output.kind >= kFile && output.kind <= 3;
    // Any relative address outside kinds 1 to 3 also takes this branch, because isAbsoluteFile is
    // true for it: an "oeb:" link replaces a file base, even when confined.
    if (output.kind == kPage || relative.isAbsoluteFile()) {
        // Content reaches no other file by an absolute path.
        if (confined && fileBase && relative.kind >= kFile && relative.kind <= 3)
            return false;
        output = relative;
        return true;
    }
    if (!fileBase)
        return false;
    output.hostCode = 0;
    // The text was only a fragment, such as "#x", so the file stays and just the place in it
    // changes. "oeb:" addresses with an empty query were dealt with above.
    if (relative.address.isEmpty()) {
        output.fragment = relative.fragment;
        return true;
    }
    WideString basePath;
    WideString relativePath;
    if (!format(basePath, output, false) || !format(relativePath, relative, false))
        return false;
    WideString root;
    if (confined) {
        // Checked before the join, because the joined path no longer shows that the link itself
        // was rooted or held a scheme.
        if (!isJoinableRelativePath(relativePath))
            return false;
        // Must be taken from the full base path, before it may be cut back to its container below.
        confinementRoot(output, basePath, root);
    }
    // A ".prc" on both sides: the relative path names the container again.
    const uint32_t container = lastContainerMark(basePath);
    // The base is then cut after its own ".prc", so that the link is joined from the container's
    // path and not from a path inside it.
    if (lastContainerMark(relative.address) < relative.address.length() &&
        container < basePath.length()) {
        WideString cut;
        basePath.substring(cut, 0, container + 4);
        basePath = cut;
    }
    EncodedString base;
    EncodedString join;
    // resolveRelativePath leaves the joined path in base, which is read back below.
    if (!basePath.toEncodedString(base) || !relativePath.toEncodedString(join) ||
        !EncodedString::resolveRelativePath(base, join))
        return false;
    WideString joined;
    // Separators are made backslashes first, since the root is written that way and is compared
    // unit by unit.
    if (!joined.assign(base) || !joined.replaceChar('/', '\\', joined.length()))
        return false;
    // Checked again after the join, which is where a ".." in the link takes effect.
    if (confined && !staysInside(root, joined))
        return false;
    WideString query;
    // The query comes from the stored address, because relativePath was formatted without it. It
    // is added after the escaping, so its "?" and "=" stay as they are: "D:\b c.html" with "?p=1"
    // gives "D%3A%5Cb%20c.html?p=1". The base's own query is dropped.
    const uint32_t mark = relative.address.indexOf('?', 0);
    if (!assignRange(query, relative.address, mark, relative.address.length()) ||
        !urlEscapeText(joined, false, output.address) || !output.address.append(query))
        return false;
    output.fragment = relative.fragment;
    return true;
}

bool OebUrl::resolve(const OebUrl& base, OebUrl& output, const WideString& text, bool confined) {
    // output is overwritten before text is parsed, so after a failure it holds the base without
    // its fragment, or a partly joined address, and not its earlier value.
    output = base;
    output.fragment.setEmpty();
    OebUrl relative;
    if (!setFromText(relative, text))
        return false;
    return combine(output, relative, confined);
}

bool resolveToText(const WideString& text, WideString& out, const OebUrl& base) {
    OebUrl url;
    // resolve runs confined here by its default, so text that leads out of the base's folder ends
    // with out empty.
    if (!OebUrl::resolve(base, url, text) || !OebUrl::formatWithFragment(out, url)) {
        out.setEmpty();
        return false;
    }
    return true;
}

// Gives the decoded path without query or fragment. A kind that format refuses sets the same error
// as a failed conversion.
bool EncodedString::assignUrl(const OebUrl& url) {
    WideString text;
    if (!OebUrl::format(text, url, false) || !text.toEncodedString(*this)) {
        setError(kTextErrorMemory);
        return false;
    }
    return true;
}

namespace {

// The sign is the reverse of memcmp: 1 when a comes first. A text that begins the other comes
// before it, so "ab" against "abc" gives 1.
int32_t compareUnits(const WideString& a, const WideString& b) {
    const uint32_t n = a.length() < b.length() ? a.length() : b.length();
    for (uint32_t i = 0; i < n; ++i) {
        if (a.data()[i] != b.data()[i])
            return a.data()[i] < b.data()[i] ? 1 : -1;
    }
    if (a.length() == b.length())
        return 0;
    return a.length() < b.length() ? 1 : -1;
}

// Kind 3 is compared as a file, while kind 2 stays a kind of its own.
int32_t comparedKind(int32_t kind) {
    return kind == 3 ? OebUrl::kFile : kind;
}

} // namespace

int32_t OebUrl::compareAddress(const OebUrl& a, const OebUrl& b) {
    const int32_t ka = comparedKind(a.kind);
    const int32_t kb = comparedKind(b.kind);
    if (ka != kb)
        return ka < kb ? 1 : -1;
    // The kinds are equal by now, so a is a page too. The address of a page holds only its query,
    // so "oeb:cart" and "oeb:bookstore" differ in nothing but the host code.
    if (b.kind == kPage && a.hostCode != b.hostCode)
        return a.hostCode < b.hostCode ? 1 : -1;
    return compareUnits(a.address, b.address);
}

int32_t OebUrl::compare(const OebUrl& a, const OebUrl& b, const WideString* extra) {
    const int32_t order = compareAddress(a, b);
    if (order != 0 || !extra)
        return order;
    // The fragment of a is not looked at; the caller passes the text to be compared as extra.
    return compareUnits(*extra, b.fragment);
}

bool isPageOrNumbered(const OebUrl& url) {
    return url.kind == OebUrl::kPage || url.kind == OebUrl::kNumberedPage;
}

// codes and values grow in step, so equal indexes belong together. Neither is cleared first, and
// the values keep their percent escapes. "?name=x&cat=2" appends 1 with "x" and 2 with "2".
bool OebUrl::parseQueryParameters(std::vector<int32_t>& codes, const OebUrl& url,
                                  std::vector<WideString>& values) {
    static const struct {
        const char16_t* name;
        int32_t code;
    } kNames[] = {{u"name", kParamName},     {u"cat", kParamCat},         {u"title", kParamTitle},
                  {u"action", kParamAction}, {u"subpath", kParamSubpath}, {u"param", kParamParam}};
    const WideString& text = url.address;
    const uint32_t mark = text.indexOf('?', 0);
    if (mark >= text.length())
        return false;
    uint32_t end = text.length();
    for (uint32_t i = mark + 1; i < text.length(); ++i) {
        if (text.data()[i] == '#' || text.data()[i] == '$') {
            end = i;
            break;
        }
    }
    bool appended = false;
    uint32_t at = mark + 1;
    while (at < end) {
        uint32_t equals = at;
        // The search for "=" does not stop at "&", so in "?a=1&b&c=3" the second name is "b&c",
        // which gets the code for other names.
        while (equals < end && text.data()[equals] != '=')
            ++equals;
        // A missing "=" or an empty name ends the parsing; the pairs found before it are kept.
        if (equals >= end || equals == at)
            break;
        int32_t code = kParamOther;
        for (const auto& known : kNames) {
            if (equalsRange(text, at, equals, known.name)) {
                code = known.code;
                break;
            }
        }
        uint32_t valueEnd = equals + 1;
        // Only "&" or the end closes a value, so "name=x=y" has the value "x=y".
        while (valueEnd < end && text.data()[valueEnd] != '&')
            ++valueEnd;
        WideString value;
        if (!assignRange(value, text, equals + 1, valueEnd))
            return appended;
        codes.push_back(code);
        values.push_back(value);
        appended = true;
        at = valueEnd + 1;
    }
    return appended;
}

bool readDecimal(const char16_t* p, uint32_t n, int32_t* value) {
    if (n == 0)
        return false;
    int64_t result = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        result = result * 10 + (p[i] - '0');
        // Tested after each digit, so the 64-bit sum stays small however long the text is.
        // 2147483647 is accepted and 2147483648 is not; on failure *value is not written.
        if (result > 0x7FFFFFFF)
            return false;
    }
    *value = static_cast<int32_t>(result);
    return true;
}

int32_t positionFromFragment(const WideString& text) {
    if (!startsWith(text, 0, u"##"))
        return -1;
    const char16_t* p = text.data();
    uint32_t at = 2;
    // In "##-pos120" the first field, at 2, is empty; the next starts at 3 and gives 120. A field
    // that does not fit is skipped and the search goes on.
    while (at <= text.length()) {
        uint32_t end = at;
        while (end < text.length() && p[end] != '-')
            ++end;
        int32_t value = 0;
        // More than three units are needed so that at least one digit follows "pos".
        if (end - at > 3 && p[at] == 'p' && p[at + 1] == 'o' && p[at + 2] == 's' &&
            readDecimal(p + at + 3, end - at - 3, &value))
            return value;
        at = end + 1;
    }
    return -1;
}

bool hasDoubleHashFragment(const WideString& text) {
    const uint32_t hash = text.indexOf('#', 0);
    // Only the first "#" counts: "a##b" is true, "a#b##c" is false. Without a "#" the index test
    // fails before any unit is read.
    return hash + 1 < text.length() && text.data()[hash + 1] == '#';
}

bool hashFragment(const WideString& text, WideString& out) {
    // Without a "#" the range is empty, so out is emptied and the result is false.
    if (!assignRange(out, text, text.indexOf('#', 0), text.length()))
        return false;
    return !out.isEmpty();
}

bool queryPart(const WideString& text, WideString& out, bool withMark) {
    const uint32_t mark = text.indexOf('?', 0);
    if (mark >= text.length())
        return false;
    // The part runs to the end of the text, a fragment included: "a?b=1#c" gives "b=1#c". A "?" at
    // the very end gives an empty out and still true.
    return assignRange(out, text, withMark ? mark : mark + 1, text.length());
}

bool splitDollarSuffix(const WideString& text, WideString& out, int32_t* number) {
    const uint32_t dollar = text.indexOf('$', 0);
    *number = -1;
    out.setEmpty();
    if (dollar >= text.length())
        return false;
    int32_t value = 0;
    // "a$12" gives the number 12. A number too large for 32 bits is not read as one and goes to
    // out as text; a lone "$" gives -1 and an empty out.
    if (readDecimal(text.data() + dollar + 1, text.length() - dollar - 1, &value)) {
        *number = value;
        return true;
    }
    assignRange(out, text, dollar + 1, text.length());
    return true;
}
