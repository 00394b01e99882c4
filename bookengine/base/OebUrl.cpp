#include "bookengine/base/OebUrl.h"

#include "bookengine/base/CharProperties.h"

#include <cstring>

namespace {

struct Host {
    const char16_t* name;
    int32_t code;
};

// In the order they are searched.
constexpr Host kHosts[] = {
    {u"pws_iconlib", 6}, {u"library", 1}, {u"redirect", 0}, {u"bookstore", 2},
    {u"bookmarks", 3},   {u"about", 4},   {u"cart", 5},     {u"database", 0},
};

constexpr char16_t kHistoryAddress[] = u"oeb:database?name=pagewisp_history";
constexpr char16_t kWordListAddress[] = u"oeb:database?name=pagewisp_wordlist";

bool startsWith(const WideString& text, uint32_t from, const char16_t* prefix) {
    const uint32_t n = wideTextLength(prefix);
    if (text.length() < from || text.length() - from < n)
        return false;
    return std::memcmp(text.data() + from, prefix, n * sizeof(char16_t)) == 0;
}

bool equalsWhole(const WideString& text, const char16_t* other) {
    const uint32_t n = wideTextLength(other);
    return text.length() == n && (n == 0 || std::memcmp(text.data(), other, n * 2) == 0);
}

bool equalsRange(const WideString& text, uint32_t from, uint32_t to, const char16_t* other) {
    const uint32_t n = wideTextLength(other);
    return to - from == n && (n == 0 || std::memcmp(text.data() + from, other, n * 2) == 0);
}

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

bool assignRange(WideString& out, const WideString& text, uint32_t from, uint32_t to) {
    out.setEmpty();
    if (to <= from)
        return true;
    return out.append(text.data() + from, to - from);
}

} // namespace

bool urlEscapeText(const WideString& text, bool broad, WideString& out) {
    static const char16_t kHex[] = u"0123456789ABCDEF";
    WideString result;
    for (uint32_t i = 0; i < text.length(); ++i) {
        const char16_t c = text.data()[i];
        if (c > 255 || isStrict(c) || (broad && isBroadExtra(c))) {
            if (!result.append(&c, 1))
                return false;
            continue;
        }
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
    for (uint32_t i = 0; i < n; ++i) {
        char16_t c = p[i];
        if (c == '+') {
            c = ' ';
        } else if (c == '%' && i + 2 < n) {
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
        uint32_t query = a;
        for (uint32_t i = 4; i < a; ++i) {
            if (text.data()[i] == '?') {
                query = i;
                break;
            }
        }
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
        if (!host)
            return false;
        out.hostCode = specialCode >= 0 ? specialCode : host->code;
        out.kind =
            (out.hostCode == 1 || out.hostCode == 3 || out.hostCode == 4) ? kLibraryPage : kPage;
        const bool library = specialCode < 0 && host->code == 1;
        if (library &&
            (startsWith(out.address, 0, u"?title=") || startsWith(out.address, 0, u"?name="))) {
            out.kind = kRedirect;
            out.hostCode = 0;
        } else if (equalsWhole(WideString(host->name), u"redirect")) {
            out.kind = kRedirect;
        } else if (equalsWhole(WideString(host->name), u"database")) {
            out.kind = kDatabase;
        }
        return true;
    }
    if (startsWith(text, 0, u"http:"))
        return false;
    out.kind = kFile;
    out.hostCode = 0;
    if (!assignRange(out.address, text, 0, a))
        return false;
    if (!keepRaw)
        return urlEscapeText(out.address, false, out.address);
    return true;
}

bool OebUrl::setFromText(OebUrl& url, const WideString& text) {
    const uint32_t a = addressLength(text);
    if (!assignRange(url.fragment, text, a, text.length()))
        return false;
    return parse(text, url, true);
}

bool OebUrl::format(WideString& out, const OebUrl& url, bool withQuery) {
    out.setEmpty();
    WideString result;
    bool ok = true;
    switch (url.kind) {
    case kPage: {
        const Host* host = nullptr;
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
    if (!out.append(url.fragment)) {
        out.setEmpty();
        return false;
    }
    return true;
}

bool OebUrl::setDollarFragment(int32_t value) {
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
