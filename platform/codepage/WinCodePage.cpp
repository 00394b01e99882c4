/*
 * Converts text between UTF-16 and Windows code pages with ICU. Both conversion calls check their
 * arguments, resolve symbolic code pages to real numbers, and then either use ICU's UTF-8
 * functions or a converter cached per thread. The whole result is built in a local buffer first,
 * so a size query and a real conversion do the same work, and the caller's buffer is written only
 * when everything fits. On the way to bytes, a callback handles each character the page lacks,
 * trying a similar character before the default one.
 */
#include "platform/codepage/WinCodePage.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unorm2.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utrans.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

std::atomic<uint32_t> g_systemCodePage{1252};

// Resolves one step only: the stored system code page is returned as it is, so it has to be a real
// number and not another symbolic value. Callers resolve before comparing with CP_UTF8, which lets
// a system page of CP_UTF8 take the UTF-8 path.
uint32_t resolveCodePage(uint32_t codePage) {
    switch (codePage) {
    case CP_ACP:
    case CP_THREAD_ACP:
        return g_systemCodePage.load();
    case CP_OEMCP:
        return 437;
    case CP_MACCP:
        return 10000;
    default:
        return codePage;
    }
}

// The ICU converter name of a Windows code page, or empty when the number is
// not one this layer knows.
std::string icuNameOf(uint32_t codePage) {
    char name[32];
    if ((codePage >= 1250 && codePage <= 1258) || codePage == 874 || codePage == 932 ||
        codePage == 936 || codePage == 949 || codePage == 950) {
        std::snprintf(name, sizeof name, "windows-%u", codePage);
        return name;
    }
    // The part number is the offset from 28590, so 28592 becomes ISO-8859-2. Parts 13 and 15 lie
    // outside this range and are named in the switch.
    if (codePage >= 28591 && codePage <= 28599) {
        std::snprintf(name, sizeof name, "ISO-8859-%u", codePage - 28590);
        return name;
    }
    switch (codePage) {
    case 437:
    case 737:
    case 775:
    case 850:
    case 852:
    case 855:
    case 857:
    case 858:
    case 860:
    case 861:
    case 862:
    case 863:
    case 864:
    case 865:
    case 866:
    case 869:
        std::snprintf(name, sizeof name, "ibm-%u", codePage);
        return name;
    case 28603:
        return "ISO-8859-13";
    case 28605:
        return "ISO-8859-15";
    case 20127:
        return "US-ASCII";
    case 20866:
        return "KOI8-R";
    case 21866:
        return "KOI8-U";
    case 10000:
        return "macintosh";
    case 20932:
    case 51932:
        return "EUC-JP";
    case 51949:
        return "EUC-KR";
    case 50220:
    case 50221:
    case 50222:
        return "ISO-2022-JP";
    case 52936:
        return "HZ";
    case 54936:
        return "GB18030";
    case 65000:
        return "UTF-7";
    default:
        return {};
    }
}

// A null converter records that the page is unknown or failed to open. The struct has no
// destructor, so it can be copied into the map freely; ConverterCache owns and closes both
// pointers.
struct CachedConverter {
    UConverter* converter = nullptr;
    USet* mappable = nullptr;
};

// Converters are stateful, so each thread keeps its own, opened on first use.
struct ConverterCache {
    std::unordered_map<uint32_t, CachedConverter> entries;
    ~ConverterCache() {
        for (auto& entry : entries) {
            if (entry.second.converter)
                ucnv_close(entry.second.converter);
            if (entry.second.mappable)
                uset_close(entry.second.mappable);
        }
    }
};

// Returns null for a page that cannot be used, and remembers that answer so the open is not tried
// again on this thread. The returned pointer stays valid while the thread's cache lives, because
// an unordered_map does not move its elements when it grows.
CachedConverter* converterFor(uint32_t codePage) {
    thread_local ConverterCache cache;
    auto found = cache.entries.find(codePage);
    if (found != cache.entries.end())
        return found->second.converter ? &found->second : nullptr;
    CachedConverter entry;
    std::string name = icuNameOf(codePage);
    if (!name.empty()) {
        UErrorCode error = U_ZERO_ERROR;
        entry.converter = ucnv_open(name.c_str(), &error);
        if (U_FAILURE(error)) {
            entry.converter = nullptr;
        } else {
            entry.mappable = uset_openEmpty();
            // The round-trip set holds the characters that convert to bytes and back unchanged.
            // bestFitOf picks its replacements from it, so a replacement can itself be encoded.
            ucnv_getUnicodeSet(entry.converter, entry.mappable, UCNV_ROUNDTRIP_SET, &error);
            if (U_FAILURE(error)) {
                ucnv_close(entry.converter);
                uset_close(entry.mappable);
                // Clears both closed pointers, so the entry is stored as a failure and the cache's
                // destructor does not close them again.
                entry = CachedConverter{};
            }
        }
    }
    auto inserted = cache.entries.emplace(codePage, entry).first;
    return inserted->second.converter ? &inserted->second : nullptr;
}

// Latin letters without a decomposition (stroke, bar, dotless forms) find
// their base letter through ICU's Latin-ASCII transform.
UTransliterator* latinToAscii() {
    struct Holder {
        UTransliterator* transform = nullptr;
        // Set before the attempt, so a failed open is remembered too and each thread tries only
        // once.
        bool tried = false;
        ~Holder() {
            if (transform)
                utrans_close(transform);
        }
    };
    thread_local Holder holder;
    if (!holder.tried) {
        holder.tried = true;
        UErrorCode error = U_ZERO_ERROR;
        holder.transform =
            utrans_openU(u"Latin-ASCII", -1, UTRANS_FORWARD, nullptr, 0, nullptr, &error);
        if (U_FAILURE(error))
            holder.transform = nullptr;
    }
    return holder.transform;
}

// The nearest character the code page has for one it lacks: the letter with
// the one mark the code page has, else the base letter; -1 when none.
UChar32 bestFitOf(UChar32 c, const USet* mappable) {
    UErrorCode error = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&error);
    const UNormalizer2* nfc = unorm2_getNFCInstance(&error);
    if (U_FAILURE(error))
        return -1;
    UChar source[2];
    int32_t sourceLength = 0;
    U16_APPEND_UNSAFE(source, sourceLength, c);
    UChar decomposed[32];
    int32_t length = unorm2_normalize(nfd, source, sourceLength, decomposed, 32, &error);
    // An unchanged result means the character has no decomposition, and the search goes on with
    // the transform below.
    if (U_SUCCESS(error) && length > 0 &&
        (length != sourceLength || std::memcmp(decomposed, source, length * 2) != 0)) {
        UChar32 base;
        int32_t at = 0;
        U16_NEXT(decomposed, at, length, base);
        int32_t baseEnd = at;
        // Pairs the base with one mark at a time, in decomposed order. For U+1EAD and page 1252
        // the parts are a, dot below and circumflex: a with dot below is not in the page, a with
        // circumflex is, so U+00E2 is returned and the dot is lost.
        while (at < length) {
            int32_t markStart = at;
            UChar32 mark;
            U16_NEXT(decomposed, at, length, mark);
            (void)mark;
            UChar pair[8];
            int32_t pairLength = 0;
            std::memcpy(pair, decomposed, baseEnd * 2);
            pairLength = baseEnd;
            std::memcpy(pair + pairLength, decomposed + markStart, (at - markStart) * 2);
            pairLength += at - markStart;
            UChar composed[8];
            UErrorCode composeError = U_ZERO_ERROR;
            int32_t composedLength =
                unorm2_normalize(nfc, pair, pairLength, composed, 8, &composeError);
            if (U_SUCCESS(composeError) && composedLength > 0) {
                UChar32 single;
                int32_t index = 0;
                U16_NEXT(composed, index, composedLength, single);
                // Accepts the pair only if it composed into a single code point. A pair with no
                // composed form stays two code points long, so index stops short of
                // composedLength.
                if (index == composedLength && single != base && uset_contains(mappable, single))
                    return single;
            }
        }
        if (uset_contains(mappable, base))
            return base;
    }
    if (UTransliterator* transform = latinToAscii()) {
        UChar text[8];
        int32_t textLength = 0;
        U16_APPEND_UNSAFE(text, textLength, c);
        int32_t limit = textLength;
        UErrorCode transformError = U_ZERO_ERROR;
        utrans_transUChars(transform, text, &textLength, 8, 0, &limit, &transformError);
        if (U_SUCCESS(transformError) && textLength > 0) {
            UChar32 single;
            int32_t index = 0;
            U16_NEXT(text, index, textLength, single);
            // The replacement must be one character. On page 1252, U+0142 becomes l and is
            // accepted, while on page 437 U+0153 becomes the two letters oe and is refused.
            if (index == textLength && single != c && uset_contains(mappable, single))
                return single;
        }
    }
    return -1;
}

// Lives on the stack of WideCharToMultiByte for one conversion. The pointers are borrowed, and
// usedDefault carries the callback's finding back to the caller.
struct FromUnicodeContext {
    const USet* mappable;
    const char* defaultBytes;
    int32_t defaultLength;
    bool bestFit;
    bool usedDefault;
};

void fromUnicodeCallback(const void* context, UConverterFromUnicodeArgs* args,
                         const UChar* /*units*/, int32_t /*length*/, UChar32 codePoint,
                         UConverterCallbackReason reason, UErrorCode* error) {
    auto* state = static_cast<FromUnicodeContext*>(const_cast<void*>(context));
    // Reasons above UCNV_IRREGULAR are notices such as reset or close, with no character to
    // replace.
    if (reason > UCNV_IRREGULAR)
        return;
    *error = U_ZERO_ERROR;
    // Only unassigned characters get a best fit. An unpaired surrogate arrives with another reason
    // and goes straight to the default bytes.
    if (reason == UCNV_UNASSIGNED && state->bestFit) {
        UChar32 fit = bestFitOf(codePoint, state->mappable);
        if (fit >= 0) {
            UChar text[2];
            int32_t textLength = 0;
            U16_APPEND_UNSAFE(text, textLength, fit);
            const UChar* from = text;
            // The replacement runs through the converter again, which encodes it for the page. The
            // default bytes below are written raw, so they must already be in the target code
            // page. A best fit does not count as use of the default.
            ucnv_cbFromUWriteUChars(args, &from, text + textLength, 0, error);
            return;
        }
    }
    state->usedDefault = true;
    ucnv_cbFromUWriteBytes(args, state->defaultBytes, state->defaultLength, 0, error);
}

int fail(uint32_t error) {
    SetLastError(error);
    return 0;
}

int32_t wideLengthOf(const char16_t* text) {
    int32_t n = 0;
    while (text[n])
        ++n;
    return n;
}

} // namespace

uint32_t GetACP() {
    return g_systemCodePage.load();
}
// Takes effect for later calls on all threads. The number is not checked here; an unknown one
// makes CP_ACP conversions fail with ERROR_INVALID_PARAMETER. Cached converters stay valid because
// they are keyed by the resolved number.
void setSystemCodePage(uint32_t codePage) {
    g_systemCodePage.store(codePage);
}

// Returns the number of bytes, or 0 with the last error set. A success does not clear an earlier
// last error.
int WideCharToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* wide, int wideLength,
                        char* bytes, int byteCapacity, const char* defaultChar,
                        int32_t* usedDefaultChar) {
    if (!wide || wideLength == 0 || wideLength < -1 || byteCapacity < 0 ||
        (byteCapacity > 0 && !bytes))
        return fail(ERROR_INVALID_PARAMETER);
    // With -1 the terminating NUL counts as input and is converted too, so a two-letter ASCII text
    // gives 3. With an explicit length no NUL is added.
    int32_t length = wideLength == -1 ? wideLengthOf(wide) + 1 : wideLength;
    codePage = resolveCodePage(codePage);
    std::string out;

    if (codePage == CP_UTF8) {
        if (defaultChar || usedDefaultChar)
            return fail(ERROR_INVALID_PARAMETER);
        if (flags & ~WC_ERR_INVALID_CHARS)
            return fail(ERROR_INVALID_FLAGS);
        UErrorCode error = U_ZERO_ERROR;
        int32_t needed = 0;
        const UChar* source = reinterpret_cast<const UChar*>(wide);
        bool strict = (flags & WC_ERR_INVALID_CHARS) != 0;
        if (strict)
            u_strToUTF8(nullptr, 0, &needed, source, length, &error);
        else
            u_strToUTF8WithSub(nullptr, 0, &needed, source, length, 0xFFFD, nullptr, &error);
        // The sizing call has no buffer, so ICU reports an overflow even when all is well. Only an
        // invalid character ends the call here, and only the strict variant reports one.
        if (error == U_INVALID_CHAR_FOUND)
            return fail(ERROR_NO_UNICODE_TRANSLATION);
        out.resize(static_cast<size_t>(needed));
        // The overflow from sizing must be cleared, since ICU functions return at once when handed
        // a failed status.
        error = U_ZERO_ERROR;
        if (strict)
            u_strToUTF8(out.data(), needed, &needed, source, length, &error);
        else
            u_strToUTF8WithSub(out.data(), needed, &needed, source, length, 0xFFFD, nullptr,
                               &error);
        if (U_FAILURE(error) && error != U_STRING_NOT_TERMINATED_WARNING)
            return fail(ERROR_NO_UNICODE_TRANSLATION);
    } else {
        // Of these flags only WC_COMPOSITECHECK and WC_NO_BEST_FIT_CHARS change the result on this
        // path; the others are accepted without effect.
        const uint32_t known = WC_COMPOSITECHECK | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS |
                               WC_ERR_INVALID_CHARS | 0x10 /* discard */ | 0x20 /* sepchars */;
        if (flags & ~known)
            return fail(ERROR_INVALID_FLAGS);
        CachedConverter* entry = converterFor(codePage);
        if (!entry)
            return fail(ERROR_INVALID_PARAMETER);
        // Declared outside the block below because source may point into it until the conversion
        // ends.
        std::vector<UChar> composed;
        const UChar* source = reinterpret_cast<const UChar*>(wide);
        int32_t sourceLength = length;
        // Composing first lets e followed by U+0301 become the single byte for U+00E9 on page
        // 1252, instead of an e and a separate unmapped mark.
        if (flags & WC_COMPOSITECHECK) {
            UErrorCode error = U_ZERO_ERROR;
            const UNormalizer2* nfc = unorm2_getNFCInstance(&error);
            int32_t needed = unorm2_normalize(nfc, source, length, nullptr, 0, &error);
            composed.resize(static_cast<size_t>(needed) + 1);
            error = U_ZERO_ERROR;
            sourceLength = unorm2_normalize(nfc, source, length, composed.data(),
                                            static_cast<int32_t>(composed.size()), &error);
            if (U_FAILURE(error))
                return fail(ERROR_NOT_ENOUGH_MEMORY);
            source = composed.data();
        }
        FromUnicodeContext context{entry->mappable, defaultChar ? defaultChar : "?", 1,
                                   (flags & WC_NO_BEST_FIT_CHARS) == 0, false};
        // Testing the first byte before the second avoids reading past the end of a shorter
        // string. Two non-NUL bytes form a double-byte default.
        if (defaultChar && defaultChar[0] && defaultChar[1])
            context.defaultLength = 2;
        UConverter* converter = entry->converter;
        // The converter is shared by all calls on this thread, so shift state or a pending
        // surrogate from an earlier call has to be dropped.
        ucnv_resetFromUnicode(converter);
        UErrorCode error = U_ZERO_ERROR;
        ucnv_setFromUCallBack(converter, fromUnicodeCallback, &context, nullptr, nullptr, &error);
        int32_t perUnit = ucnv_getMaxCharSize(converter);
        // A single-byte page can still receive a two-byte default character, so at least two bytes
        // are reserved per unit. Ten units on such a page reserve 10 * 2 + 16 = 36 bytes.
        if (perUnit < 2)
            perUnit = 2;
        out.resize(static_cast<size_t>(sourceLength) * static_cast<size_t>(perUnit) + 16);
        char* target = out.data();
        const UChar* from = source;
        ucnv_fromUnicode(converter, &target, out.data() + out.size(), &from, source + sourceLength,
                         nullptr, true, &error);
        ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr,
                              &error);
        if (U_FAILURE(error))
            return fail(ERROR_NOT_ENOUGH_MEMORY);
        out.resize(static_cast<size_t>(target - out.data()));
        // Set before the capacity check, so a size query, or a call whose buffer is too small,
        // reports it as well.
        if (usedDefaultChar)
            *usedDefaultChar = context.usedDefault ? 1 : 0;
    }

    int needed = static_cast<int>(out.size());
    if (byteCapacity == 0)
        return needed;
    if (needed > byteCapacity)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(bytes, out.data(), out.size());
    return needed;
}

// The reverse direction, with the same rules for -1, for a capacity of 0 and for failures; lengths
// are counted in UTF-16 units on the wide side.
int MultiByteToWideChar(uint32_t codePage, uint32_t flags, const char* bytes, int byteLength,
                        char16_t* wide, int wideCapacity) {
    if (!bytes || byteLength == 0 || byteLength < -1 || wideCapacity < 0 ||
        (wideCapacity > 0 && !wide))
        return fail(ERROR_INVALID_PARAMETER);
    int32_t length = byteLength == -1 ? static_cast<int32_t>(std::strlen(bytes)) + 1 : byteLength;
    codePage = resolveCodePage(codePage);
    bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
    std::vector<UChar> out;

    if (codePage == CP_UTF8) {
        if (flags & ~MB_ERR_INVALID_CHARS)
            return fail(ERROR_INVALID_FLAGS);
        UErrorCode error = U_ZERO_ERROR;
        int32_t needed = 0;
        if (strict)
            u_strFromUTF8(nullptr, 0, &needed, bytes, length, &error);
        else
            u_strFromUTF8WithSub(nullptr, 0, &needed, bytes, length, 0xFFFD, nullptr, &error);
        if (error == U_INVALID_CHAR_FOUND)
            return fail(ERROR_NO_UNICODE_TRANSLATION);
        // The extra unit gives ICU room for its terminator; the resize after the conversion takes
        // it off again.
        out.resize(static_cast<size_t>(needed) + 1);
        error = U_ZERO_ERROR;
        if (strict)
            u_strFromUTF8(out.data(), needed + 1, &needed, bytes, length, &error);
        else
            u_strFromUTF8WithSub(out.data(), needed + 1, &needed, bytes, length, 0xFFFD, nullptr,
                                 &error);
        if (U_FAILURE(error))
            return fail(ERROR_NO_UNICODE_TRANSLATION);
        out.resize(static_cast<size_t>(needed));
    } else {
        // The composed and decomposed forms exclude each other, so asking for both is a flag
        // error.
        if ((flags & ~(MB_PRECOMPOSED | MB_COMPOSITE | MB_ERR_INVALID_CHARS | 0x4)) ||
            ((flags & MB_PRECOMPOSED) && (flags & MB_COMPOSITE)))
            return fail(ERROR_INVALID_FLAGS);
        CachedConverter* entry = converterFor(codePage);
        if (!entry)
            return fail(ERROR_INVALID_PARAMETER);
        UConverter* converter = entry->converter;
        ucnv_resetToUnicode(converter);
        UErrorCode error = U_ZERO_ERROR;
        // In strict mode the first undecodable sequence stops the conversion with an error.
        // Otherwise ICU's substitute callback stays in place and conversion continues.
        if (strict)
            ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                                &error);
        out.resize(static_cast<size_t>(length) * 2 + 8);
        UChar* target = out.data();
        const char* from = bytes;
        ucnv_toUnicode(converter, &target, out.data() + out.size(), &from, bytes + length, nullptr,
                       true, &error);
        // A separate status is needed because the setter does nothing when handed a failed one.
        // After a strict failure the stop callback would otherwise stay on the cached converter
        // and affect later lenient calls.
        UErrorCode ignored = U_ZERO_ERROR;
        ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr,
                            &ignored);
        if (U_FAILURE(error))
            return fail(strict ? ERROR_NO_UNICODE_TRANSLATION : ERROR_NOT_ENOUGH_MEMORY);
        out.resize(static_cast<size_t>(target - out.data()));
        // Without either flag the text stays as the converter produced it. Byte E9 on page 1252
        // gives one unit, U+00E9; with MB_COMPOSITE it gives two, e and U+0301.
        if (flags & (MB_PRECOMPOSED | MB_COMPOSITE)) {
            const UNormalizer2* form = (flags & MB_PRECOMPOSED) ? unorm2_getNFCInstance(&error)
                                                                : unorm2_getNFDInstance(&error);
            int32_t needed = unorm2_normalize(form, out.data(), static_cast<int32_t>(out.size()),
                                              nullptr, 0, &error);
            std::vector<UChar> normalized(static_cast<size_t>(needed) + 1);
            // As with the UTF-8 path, sizing without a buffer leaves an overflow status that must
            // be cleared before the real call.
            error = U_ZERO_ERROR;
            needed = unorm2_normalize(form, out.data(), static_cast<int32_t>(out.size()),
                                      normalized.data(), static_cast<int32_t>(normalized.size()),
                                      &error);
            if (U_FAILURE(error))
                return fail(ERROR_NOT_ENOUGH_MEMORY);
            normalized.resize(static_cast<size_t>(needed));
            out.swap(normalized);
        }
    }

    int needed = static_cast<int>(out.size());
    if (wideCapacity == 0)
        return needed;
    // Too small a buffer is left untouched instead of receiving a truncated text.
    if (needed > wideCapacity)
        return fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(wide, out.data(), out.size() * sizeof(char16_t));
    return needed;
}
