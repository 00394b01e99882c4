/*
 * Collects the names of installed font families and answers from them whether a font is present
 * and which default to use. enumerateFontFamilies empties a set, and the system then calls
 * addEnumeratedFamily, which appends one name per call; a font counts as installed when its
 * filtered enumeration leaves the set non-empty.
 */
#include "bookengine/base/FontFamilies.h"

#include "bookengine/base/DebugTrace.h"

#include <new>

namespace {

constexpr uint32_t kInitialSetCapacity = 6;

// A 16-bit copy of a name, or false when it cannot be made.
bool wideCopy(const EncodedString& name, EncodedString& out) {
    // The conversion runs on the copy, so the caller's name keeps its encoding.
    out.assign(name);
    if (!out.isOk())
        return false;
    return out.toUtf16() && out.isOk();
}

} // namespace

FontFamilySet::FontFamilySet() {
    reset();
}

// Names asking to be wiped are zero-filled by their own freeing.
FontFamilySet::~FontFamilySet() {
    delete[] m_elements;
}

void FontFamilySet::fail() {
    if (m_quiet)
        return;
    m_error = kErrorMemory;
    if (DebugTrace* sink = DebugTrace::current())
        sink->report(kErrorMemory, DebugTrace::kNoNumber, DebugTrace::kNoNumber,
                     DebugTrace::kNoNumber, nullptr, nullptr);
}

// An error recorded earlier survives a reset; only the names, the capacity and the count start
// over.
void FontFamilySet::reset() {
    delete[] m_elements;
    m_elements = new (std::nothrow) EncodedString[kInitialSetCapacity];
    m_capacity = kInitialSetCapacity;
    m_end = 1;
    if (!m_elements)
        fail();
}

EncodedString& FontFamilySet::at(uint32_t i) {
    static EncodedString nowhere; // only when even the first allocation failed
    if (!m_elements || i + 1 >= m_capacity) {
        // The new capacity always exceeds i + 1, the slot needed behind the spare element: i = 5
        // in a set of 6 gives 7 + 2 = 9. Growing moves the elements, so references returned
        // earlier become invalid.
        const uint64_t grown = static_cast<uint64_t>(i) * 3 / 2 + 2;
        EncodedString* fresh = grown < 0x10000000u ? new (std::nothrow)
                                                         EncodedString[static_cast<size_t>(grown)]
                                                   : nullptr;
        if (!fresh) {
            fail();
            if (!m_elements) {
                nowhere.freeData();
                nowhere.clear();
                return nowhere;
            }
            // The caller's write lands in the spare element and the count does not rise.
            return m_elements[0];
        }
        for (uint32_t k = 0; m_elements && k < m_capacity && k < grown; ++k)
            fresh[k] = m_elements[k];
        delete[] m_elements;
        m_elements = fresh;
        m_capacity = static_cast<uint32_t>(grown);
    }
    if (m_end < i + 2)
        m_end = i + 2;
    return m_elements[i + 1];
}

EncodedString defaultFaceName() {
    static const EncodedString* candidates = [] {
        static EncodedString names[3] = {EncodedString(u"Georgia"),
                                         EncodedString(u"Times New Roman"),
                                         EncodedString(u"Verdana")};
        return names;
    }();
    for (int i = 0; i < 3; ++i)
        if (isFontInstalled(candidates[i]))
            return candidates[i];
    return EncodedString(u"Arial");
}

bool isFontInstalled(const EncodedString& name) {
    FontFamilySet set;
    enumerateFontFamilies(set, &name);
    return set.count() > 0;
}

// The set arrives through the LPARAM given to EnumFontFamiliesExW. Returning 1 keeps the
// enumeration going, as 0 would stop it. Repeated names are not filtered out.
int CALLBACK addEnumeratedFamily(const LOGFONTW* logFont, const TEXTMETRICW*, DWORD, LPARAM set) {
    auto* families = reinterpret_cast<FontFamilySet*>(set);
    families->at(families->count()).fromWideText(logFont->lfFaceName);
    return 1;
}

void enumerateFontFamilies(FontFamilySet& set, const EncodedString* name) {
    set.reset();
    LOGFONTW lf{};
    if (name && !name->isEmpty()) {
        EncodedString wide;
        if (wideCopy(*name, wide)) {
            const char16_t* text = wide.wideText();
            // At most 31 units are copied, so the zero-filled structure keeps its closing NUL; a
            // longer name is cut.
            for (int i = 0; text && i < LF_FACESIZE - 1 && text[i]; ++i)
                lf.lfFaceName[i] = text[i];
        }
    }
    HDC screen = GetDC(nullptr);
    EnumFontFamiliesExW(screen, &lf, addEnumeratedFamily, reinterpret_cast<LPARAM>(&set), 0);
    ReleaseDC(nullptr, screen);
}
