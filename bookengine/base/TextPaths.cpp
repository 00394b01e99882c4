/*
 * Selects parts of a path inside an EncodedString, joins a relative path to a base, and escapes
 * text for URLs and XML. The select methods find the last separator or dot by walking characters
 * with forEachChar and then set a byte range with selectBytes. Extension and base name share a
 * first step: window the part after the last separator, then look for the dot from there. The
 * escapers work on a converted copy and give the result back in the source's encoding. Positions
 * are bytes, so a step over an ASCII character depends on the unit size.
 */
#include "bookengine/base/TextPaths.h"

#include "bookengine/base/CodePage.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/FontFamilies.h"

#include <string>

namespace {

// Character boundaries of a text: (position, length, value) for each
// character in [0, length). Separators, dots and escapes are all ASCII, so
// only the unit size and multi-byte lead bytes matter.
template <class F> void forEachChar(EncodedString& s, uint32_t from, F&& f) {
    // A lead byte and its trail bytes count as one character, because in some double-byte code
    // pages, Shift-JIS among them, a trail byte can equal the backslash 0x5C. UTF-8 needs no such
    // grouping: the bytes of its longer characters are all 0x80 or above. The walk ends early when
    // f returns false.
    const uint8_t* d = s.data();
    const uint32_t n = s.length();
    uint32_t p = from;
    while (d && p < n) {
        uint32_t length = 1;
        uint32_t value = d[p];
        if (s.kind() == kEncodingUnits) {
            // An odd last byte is no full unit and ends the walk.
            if (p + 1 >= n)
                break;
            value = uint32_t(d[p]) | (uint32_t(d[p + 1]) << 8);
            length = 2;
        } else if (s.kind() == kEncodingMultiByte && s.codePage() != kCodePageUtf8 &&
                   d[p] >= 0x80) {
            length = 1 + s.trailByteCount(d[p]);
            value = 0x80; // not ASCII
        } else if (d[p] >= 0x80) {
            value = 0x80;
        }
        // A character cut off by the end of the text is reported with the bytes that remain.
        if (p + length > n)
            length = n - p;
        if (!f(p, length, value))
            break;
        p += length;
    }
}

uint32_t unitSize(const EncodedString& s) {
    return s.kind() == kEncodingUnits ? 2 : 1;
}

// The position of the last separator of the text, -1 when none.
int64_t lastSeparator(EncodedString& s, uint32_t* length) {
    // length is written only on a match, so the caller sets its start value.
    int64_t found = -1;
    forEachChar(s, 0, [&](uint32_t p, uint32_t n, uint32_t c) {
        if (c == '/' || c == '\\') {
            found = p;
            *length = n;
        }
        return true;
    });
    return found;
}

// The position of the last dot from a byte position on, -1 when none.
int64_t lastDot(EncodedString& s, uint32_t from) {
    int64_t found = -1;
    forEachChar(s, from, [&](uint32_t p, uint32_t, uint32_t c) {
        if (c == '.')
            found = p;
        return true;
    });
    return found;
}

// The ASCII character at a byte position of the read window, or 0.
uint32_t asciiAt(const EncodedString& s, uint32_t position) {
    // 0 matches neither a dot nor a separator, so callers can probe past the window without a
    // check of their own.
    if (position >= s.readLimit() || position >= s.length())
        return 0;
    const uint8_t* d = s.data();
    if (s.kind() == kEncodingUnits) {
        if (position + 1 >= s.length())
            return 0;
        return uint32_t(d[position]) | (uint32_t(d[position + 1]) << 8);
    }
    return d[position];
}

} // namespace

// With no match the caller's window stays, and takeAfter then selects from its limit. The callers
// here therefore select (0, 0) first: the part before comes out empty, and the part after is the
// whole text.
void EncodedString::selectAroundLast(uint32_t c1, uint32_t c2, bool takeAfter, bool skip) {
    clearErrors();
    const int32_t cursor = m_cursor;
    const uint8_t step = m_step;
    int64_t found = -1;
    uint32_t foundLength = 0;
    forEachChar(*this, cursor < 0 ? 0 : static_cast<uint32_t>(cursor),
                [&](uint32_t p, uint32_t n, uint32_t c) {
                    if (c == c1 || c == c2) {
                        found = p;
                        foundLength = n;
                    }
                    return true;
                });
    if (found >= 0)
        selectBytes(0, static_cast<uint32_t>(found) + (skip ? foundLength : 0));
    if (takeAfter)
        selectBytes(m_readLimit, m_length);
    // Cursor and step go back to their values on entry, whatever the selections did to them.
    m_cursor = cursor;
    m_step = step;
}

// "a/b/c.txt" gives bytes 0 to 3, "a/b", without the separator.
void EncodedString::selectDirectory() {
    selectBytes(0, 0);
    selectAroundLast('/', '\\', false, false);
}

// The dot search starts after the last separator, so a dot in a directory name does not count. In
// the 8-bit text "dir.x/name.epub" the name starts at 6 and the dot is at 10: the window starts at
// 10 with the dot, at 11 without it.
void EncodedString::selectExtension(bool withDot) {
    selectBytes(0, 0);
    selectAroundLast('/', '\\', true, true);
    const uint32_t start = m_readPosition;
    const int64_t dot = lastDot(*this, start);
    if (dot < 0) {
        selectBytes(m_length, m_length);
        return;
    }
    selectBytes(static_cast<uint32_t>(dot) + (withDot ? 0 : unitSize(*this)), m_length);
}

// The last dot ends the name: "a.tar.gz" gives "a.tar", and ".profile" an empty name. Without a
// dot the name runs to the end of the text.
void EncodedString::selectBaseName(bool keepDirectory) {
    selectBytes(0, 0);
    selectAroundLast('/', '\\', true, true);
    const uint32_t start = m_readPosition;
    const int64_t dot = lastDot(*this, start);
    const uint32_t end = dot < 0 ? m_length : static_cast<uint32_t>(dot);
    selectBytes(keepDirectory ? 0 : start, end);
}

// Walks from the start instead of testing the last byte, which could be the trail byte of a
// double-byte character. One backslash goes at most, and a trailing "/" stays.
void EncodedString::selectWithoutTrailingBackslash() {
    clearErrors();
    int64_t last = -1;
    uint32_t lastValue = 0;
    forEachChar(*this, 0, [&](uint32_t p, uint32_t, uint32_t c) {
        last = p;
        lastValue = c;
        return true;
    });
    selectBytes(0, last >= 0 && lastValue == '\\' ? static_cast<uint32_t>(last) : m_length);
}

// Changes base in place and works on a copy of the relative path. Base "book/text/ch1.html" with
// "../img/a.png" first loses its file name, then "text" for the "..", and ends as
// "book\img/a.png".
bool EncodedString::resolveRelativePath(EncodedString& base, const EncodedString& relativeIn) {
    EncodedString relative;
    relative.assign(relativeIn);
    if (base.kind() != kEncodingNone &&
        (relative.kind() != base.kind() || relative.codePage() != base.codePage()))
        relative.convert(base.kind(), base.codePage());
    // Taken after the conversion, so the steps below fit the encoding that gets appended.
    const uint32_t unit = unitSize(relative);

    auto dropLastComponent = [&base]() {
        uint32_t length = 0;
        const int64_t sep = lastSeparator(base, &length);
        base.selectBytes(0, sep < 0 ? 0 : static_cast<uint32_t>(sep));
        base.truncateToWindow();
    };
    base.selectAll();
    dropLastComponent();

    // ".." counts only as a whole component: "..x" is a name.
    while (true) {
        const uint32_t p = relative.readPosition();
        if (asciiAt(relative, p) != '.' || asciiAt(relative, p + unit) != '.')
            break;
        const uint32_t after = asciiAt(relative, p + 2 * unit);
        const bool atEnd = p + 2 * unit >= relative.readLimit();
        if (!atEnd && after != '/' && after != '\\')
            break;
        // Steps over the two dots and, unless the text ends there, the separator after them.
        relative.selectBytes(p + (atEnd ? 2 : 3) * unit, relative.readLimit());
        dropLastComponent();
    }
    while (asciiAt(relative, relative.readPosition()) == '.' &&
           asciiAt(relative, relative.readPosition() + unit) == '/')
        relative.selectBytes(relative.readPosition() + 2 * unit, relative.readLimit());

    // An empty base gets no separator; otherwise the result would start with a backslash and no
    // longer be relative.
    if (!base.isEmpty()) {
        if (base.kind() == kEncodingUnits) {
            const uint8_t backslash[2] = {'\\', 0};
            base.appendBytes(base.codePage(), backslash, 2);
        } else {
            const uint8_t backslash = '\\';
            base.appendBytes(base.codePage(), &backslash, 1);
        }
    }
    base.appendWindowOf(relative);
    base.selectAll();
    return base.isOk() && relative.isOk();
}

// Escapes the UTF-8 bytes one by one: a blank becomes %20, and U+00E9, stored as C3 A9, becomes
// %C3%A9. "/" is kept, so a path stays a path, while a backslash becomes %5C.
bool EncodedString::urlEncode(const EncodedString& source, EncodedString& destination) {
    EncodedString text;
    text.assign(source);
    if (!text.isOk() || (text.length() && !text.convert(kEncodingMultiByte, kCodePageUtf8))) {
        destination.setError(kTextErrorConversion);
        return false;
    }
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    bool escaped = false;
    for (uint32_t i = 0; i < text.length() && text.data()[i]; ++i) {
        const uint8_t b = text.data()[i];
        const bool keep = b == '-' || b == '.' || b == '/' || b == '_' || (b >= '0' && b <= '9') ||
                          (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
        if (keep) {
            out.push_back(static_cast<char>(b));
        } else {
            if (!escaped) {
                escaped = true;
                out.reserve(text.length() * 3 / 2 + 1);
            }
            out.push_back('%');
            out.push_back(hex[b >> 4]);
            out.push_back(hex[b & 15]);
        }
    }
    // With nothing to escape the source is assigned as it is, which spares the way back from
    // UTF-8.
    if (!escaped) {
        destination.assign(source);
        return destination.isOk();
    }
    EncodedString result;
    result.setText(reinterpret_cast<const uint8_t*>(out.data()), static_cast<uint32_t>(out.size()),
                   kCodePageUtf8);
    if (source.kind() != kEncodingNone)
        result.convert(source.kind(), source.codePage());
    destination.assign(result);
    return destination.isOk() && result.isOk();
}

// An apostrophe passes unchanged, so the result suits attribute values in double quotes. Entities
// already in the text are escaped again: "&lt;" becomes "&amp;lt;".
bool EncodedString::xmlEscape(const EncodedString& source, EncodedString& destination) {
    EncodedString text;
    text.assign(source);
    if (!text.isOk() || (text.length() && !text.toUtf16())) {
        destination.setError(kTextErrorConversion);
        return false;
    }
    std::u16string out;
    bool escaped = false;
    const auto* units = reinterpret_cast<const char16_t*>(text.data());
    // The four escaped characters are single units, so surrogate pairs pass through the default
    // case unit by unit.
    for (uint32_t i = 0; units && i < text.length() / 2 && units[i]; ++i) {
        switch (units[i]) {
        case u'"':
            out += u"&quot;";
            escaped = true;
            break;
        case u'&':
            out += u"&amp;";
            escaped = true;
            break;
        case u'<':
            out += u"&lt;";
            escaped = true;
            break;
        case u'>':
            out += u"&gt;";
            escaped = true;
            break;
        default:
            out.push_back(units[i]);
        }
    }
    if (!escaped) {
        destination.assign(source);
        return destination.isOk();
    }
    EncodedString result;
    result.setText(reinterpret_cast<const uint8_t*>(out.data()),
                   static_cast<uint32_t>(out.size() * 2), kCodePageUtf16);
    if (source.kind() != kEncodingNone)
        result.convert(source.kind(), source.codePage());
    destination.assign(result);
    return destination.isOk() && result.isOk();
}

bool WideString::xmlEscape(EncodedString& destination) const {
    EncodedString text;
    text.setText(reinterpret_cast<const uint8_t*>(data()), length() * 2, kCodePageUtf16);
    return EncodedString::xmlEscape(text, destination);
}

WideString xmlEscaped(const WideString& text) {
    EncodedString escaped;
    WideString out;
    if (!text.xmlEscape(escaped))
        return out;
    // The append below reads 16-bit units, so the text has to be UTF-16 by then.
    escaped.toUtf16();
    out.append(reinterpret_cast<const char16_t*>(escaped.data()), escaped.length() / 2);
    return out;
}

bool isKnownFontName(const char16_t* name) {
    // A null pointer counts as an empty name, and neither asks the system.
    if (!name || !*name)
        return true;
    const EncodedString family(name);
    return isFontInstalled(family);
}
