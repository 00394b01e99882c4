/*
 * Gives the process a single task allocator and converts identifiers to and from their braced
 * text. Formatting runs through guidText, whose result StringFromGUID2 copies into the caller's
 * buffer. CLSIDFromString goes the other way and checks the fixed layout before it reads a digit.
 * Nothing here keeps state between calls.
 */
#include "platform/com/ComBase.h"

#include <cstdlib>
#include <string_view>

// One allocator for every module of the process, so a block allocated by a
// system module can be freed by its caller.
extern "C" LPVOID CoTaskMemAlloc(SIZE_T size) {
    // A zero size still asks for one byte, because malloc(0) may return null, which a caller would
    // take for a failure.
    return std::malloc(size ? size : 1);
}

extern "C" void CoTaskMemFree(LPVOID block) {
    std::free(block);
}

namespace {

const char16_t kHex[] = u"0123456789ABCDEF";

int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    return -1;
}

} // namespace

namespace pwg::com {

std::u16string guidText(REFGUID guid) {
    std::u16string out = u"{";
    // Writes the highest of the digits first and keeps leading zeros: put(0x1F, 4) gives "001F".
    auto put = [&](uint64_t value, int digits) {
        for (int i = digits - 1; i >= 0; --i) {
            out += kHex[(value >> (i * 4)) & 0xF];
        }
    };
    put(guid.Data1, 8);
    out += u'-';
    put(guid.Data2, 4);
    out += u'-';
    put(guid.Data3, 4);
    out += u'-';
    put(guid.Data4[0], 2);
    put(guid.Data4[1], 2);
    out += u'-';
    for (int i = 2; i < 8; ++i) {
        put(guid.Data4[i], 2);
    }
    out += u'}';
    return out;
}

} // namespace pwg::com

extern "C" int StringFromGUID2(REFGUID guid, LPWSTR buffer, int capacity) {
    const std::u16string text = pwg::com::guidText(guid);
    if (!buffer || capacity < static_cast<int>(text.size() + 1)) {
        return 0;
    }
    // copy adds no terminator, so the next line writes it; the capacity check has counted it.
    text.copy(buffer, text.size());
    buffer[text.size()] = 0;
    return static_cast<int>(text.size() + 1);
}

extern "C" HRESULT CLSIDFromString(LPCWSTR text, CLSID* clsid) {
    if (!text || !clsid) {
        return E_INVALIDARG;
    }
    // Positions of the digit groups in "{8-4-4-4-12}".
    const std::u16string_view t(text);
    // The length is tested first, which keeps the fixed indices in range.
    if (t.size() != 38 || t[0] != u'{' || t[37] != u'}' || t[9] != u'-' || t[14] != u'-' ||
        t[19] != u'-' || t[24] != u'-') {
        return E_INVALIDARG;
    }
    auto number = [&](size_t from, int digits, uint64_t& value) {
        value = 0;
        for (int i = 0; i < digits; ++i) {
            const int v = hexValue(t[from + static_cast<size_t>(i)]);
            if (v < 0) {
                return false;
            }
            value = (value << 4) | static_cast<uint64_t>(v);
        }
        return true;
    };
    uint64_t a, b, c, d, e;
    if (!number(1, 8, a) || !number(10, 4, b) || !number(15, 4, c) || !number(20, 4, d) ||
        !number(25, 12, e)) {
        return E_INVALIDARG;
    }
    // The output is written only after all five groups have parsed, so malformed text leaves it
    // unchanged.
    clsid->Data1 = static_cast<uint32_t>(a);
    clsid->Data2 = static_cast<uint16_t>(b);
    clsid->Data3 = static_cast<uint16_t>(c);
    clsid->Data4[0] = static_cast<uint8_t>(d >> 8);
    clsid->Data4[1] = static_cast<uint8_t>(d);
    for (int i = 0; i < 6; ++i) {
        // The last group holds 48 bits: i = 0 shifts by 40 for its highest byte, i = 5 by 0.
        clsid->Data4[2 + i] = static_cast<uint8_t>(e >> (8 * (5 - i)));
    }
    return S_OK;
}
