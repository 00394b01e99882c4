// Engine addresses over arbitrary text: parsing, writing back and parsing
// again, and resolution against a book base, where every confined result
// must stay inside the book's folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bookengine/base/OebUrl.h"
#include "bookengine/base/WideString.h"
#include "tests/fuzz/support/FuzzFile.h"

using fuzzsupport::check;

namespace {

// The prefix is compared unit by unit, case included. The rest is split at either slash and a part
// fails only if it is exactly one or two dots: "a\..\b" is refused, "..a" is accepted.
bool insideFolder(const WideString& path, const std::u16string& folder) {
    const std::u16string text(path.data() ? path.data() : u"", path.length());
    if (text.compare(0, folder.size(), folder) != 0)
        return false;
    size_t start = folder.size();
    // Equality is let through for a path ending in a slash: substr at the very end gives an empty
    // part, which passes, and the next start ends the loop.
    while (start <= text.size()) {
        size_t end = text.find_first_of(u"\\/", start);
        if (end == std::u16string::npos)
            end = text.size();
        const std::u16string part = text.substr(start, end - start);
        if (part == u"." || part == u"..")
            return false;
        start = end + 1;
    }
    for (char16_t c : text)
        if (c < 0x20)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each unit is two bytes, low byte first, and an odd last byte is dropped: five bytes make two
    // units.
    std::vector<char16_t> units(size / 2);
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    WideString text;
    if (!text.assignUnits(static_cast<uint32_t>(units.size()), units.data()))
        return 0;

    for (bool raw : {false, true}) {
        OebUrl url;
        if (!OebUrl::parse(text, url, raw))
            continue;
        WideString written;
        if (OebUrl::format(written, url, true)) {
            OebUrl again;
            check(OebUrl::parse(written, again, true));
            // The written form must parse again for every kind, but only kFile has to keep the
            // same address.
            check(OebUrl::compareAddress(url, again) == 0 || url.kind != OebUrl::kFile);
        }
        std::vector<int32_t> codes;
        std::vector<WideString> values;
        OebUrl::parseQueryParameters(codes, url, values);
        check(codes.size() == values.size());
    }

    // Built on the first call and shared by all later ones, so it must stay unchanged between
    // inputs.
    static const OebUrl base = [] {
        OebUrl url;
        OebUrl::parse(WideString(u"C:\\lib\\books\\book.vela"), url, false);
        return url;
    }();
    OebUrl resolved;
    if (OebUrl::setFromText(resolved, text, &base) && resolved.kind >= 1 && resolved.kind <= 3) {
        WideString path;
        check(OebUrl::format(path, resolved, false));
        // The closing backslash matters: without it a sibling such as "C:\lib\books2" would pass
        // as inside.
        check(insideFolder(path, u"C:\\lib\\books\\"));
    }
    WideString out;
    resolveToText(text, out, base);
    positionFromFragment(text);
    int32_t number = 0;
    splitDollarSuffix(text, out, &number);
    return 0;
}
