/*
 * Checks WideCharToMultiByte and MultiByteToWideChar against known byte sequences for single-byte,
 * East Asian and UTF-8 code pages. Where only the converted text or the loss flag matters, the
 * tests go through narrow and widen, which pass explicit lengths and fixed 64-element buffers.
 * Calls whose return value or last error is examined are made directly, with GetLastError read
 * straight after the failing call. The system code page outlives a single test, so the test that
 * changes it sets 1252 again before it ends.
 */
#include "platform/codepage/WinCodePage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The result of one narrowing. usedDefault keeps its -1 when the conversion was not given a place
// to report it, as for UTF-8; otherwise 1 means that the default character was used and 0 that it
// was not. bytes stays empty when the call fails.
struct Narrowed {
    std::string bytes;
    int32_t usedDefault = -1;
    int result = 0;
};

Narrowed narrow(uint32_t codePage, const std::u16string& text, uint32_t flags = 0,
                const char* defaultChar = nullptr) {
    Narrowed out;
    char buffer[64];
    // UTF-8 refuses a used-default pointer, so passing one would make each UTF-8 conversion fail.
    int32_t* used = codePage == CP_UTF8 ? nullptr : &out.usedDefault;
    out.result = WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()),
                                     buffer, sizeof buffer, defaultChar, used);
    if (out.result > 0)
        out.bytes.assign(buffer, static_cast<size_t>(out.result));
    return out;
}

// Failure and empty input both give an empty string, so a test that must tell them apart has to
// call the function itself.
std::u16string widen(uint32_t codePage, const std::string& bytes, uint32_t flags = 0) {
    char16_t buffer[64];
    int n = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()),
                                buffer, 64);
    return std::u16string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

struct Case {
    uint32_t codePage;
    std::u16string text;
    std::string bytes;
    bool lossy;
};

TEST(WinCodePage, ConvertsEachCodePageBothWays) {
    const Case cases[] = {
        {1252, u"a\u00e9\u20ac\u0178", "a\xE9\x80\x9F", false},
        {932, u"\u3042\u4e00", "\x82\xA0\x88\xEA", false},
        {936, u"\u4e00\u4e2d", "\xD2\xBB\xD6\xD0", false},
        {949, u"\uac00", "\xB0\xA1", false},
        {950, u"\u4e00", "\xA4\x40", false},
        {51932, u"\u3042\uff71", "\xA4\xA2\x8E\xB1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        Narrowed out = narrow(c.codePage, c.text);
        EXPECT_EQ(out.bytes, c.bytes);
        // A flag left at -1 counts as lossy here, so a lossless case also proves that the flag was
        // written.
        EXPECT_EQ(out.usedDefault != 0, c.lossy);
        EXPECT_EQ(widen(c.codePage, c.bytes, MB_PRECOMPOSED), c.text);
    }
}

TEST(WinCodePage, DefaultCharacterIsTheOnlyLoss) {
    // No default given: "?". A best-fit letter is not a loss.
    Narrowed cjk = narrow(1252, u"x\u4e00");
    EXPECT_EQ(cjk.bytes, "x?");
    EXPECT_EQ(cjk.usedDefault, 1);
    // Three letters that 1252 lacks become the plain letters L, A and d, and the flag stays 0.
    Narrowed bestFit = narrow(1252, u"\u0141\u0100\u0111");
    EXPECT_EQ(bestFit.bytes, "LAd");
    EXPECT_EQ(bestFit.usedDefault, 0);
    // The mark 1252 has is kept.
    EXPECT_EQ(narrow(1252, u"\u1ea4\u01d5").bytes, "\xC2\xDC");
    Narrowed given = narrow(1252, u"\u4e00", 0, "*");
    EXPECT_EQ(given.bytes, "*");
    // With best fit switched off, the same U+0141 that gave L above becomes the default character
    // and counts as a loss.
    Narrowed noBestFit = narrow(1252, u"\u0141", WC_NO_BEST_FIT_CHARS);
    EXPECT_EQ(noBestFit.bytes, "?");
    EXPECT_EQ(noBestFit.usedDefault, 1);
    EXPECT_EQ(narrow(932, u"\u0e01").usedDefault, 1);
}

TEST(WinCodePage, CompositeCheckAndPrecomposedCompose) {
    // The flag joins the letter and its combining accent, so two units become the single byte E9.
    Narrowed composed = narrow(1252, u"e\u0301", WC_COMPOSITECHECK);
    EXPECT_EQ(composed.bytes, "\xE9");
    EXPECT_EQ(composed.usedDefault, 0);
    // Decoding gives the composed form with the precomposed flag and the
    // decomposed one with the composite flag.
    EXPECT_EQ(widen(1252, "\xE9", MB_PRECOMPOSED), u"\u00e9");
    EXPECT_EQ(widen(1252, "\xE9", MB_COMPOSITE), u"e\u0301");
}

TEST(WinCodePage, Utf8) {
    EXPECT_EQ(narrow(CP_UTF8, u"\u00e9\U0001F600").bytes, "\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(widen(CP_UTF8, "\xC3\xA9\xF0\x9F\x98\x80"), u"\u00e9\U0001F600");
    // C0 and 80 are replaced one by one, giving two U+FFFD after the a.
    EXPECT_EQ(widen(CP_UTF8, "a\xC0\x80"), u"a\uFFFD\uFFFD");
    // Default-character arguments are refused for UTF-8.
    char out[8];
    int32_t used = 0;
    // A non-null used pointer is enough for the refusal, even without a default character.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, out, 8, nullptr, &used), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_COMPOSITECHECK, u"a", 1, out, 8, nullptr, nullptr),
              0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

TEST(WinCodePage, MeasuresAndReportsSmallBuffers) {
    const char16_t text[] = u"\u3042\u3044";
    // A zero-sized output asks for the size needed: two characters of two bytes each make 4.
    EXPECT_EQ(WideCharToMultiByte(932, 0, text, 2, nullptr, 0, nullptr, nullptr), 4);
    char small[3];
    // Three bytes would hold the first character, but the call returns 0 rather than a partial
    // count.
    EXPECT_EQ(WideCharToMultiByte(932, 0, text, 2, small, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(MultiByteToWideChar(932, 0, "\x82\xA0\x82\xA2", 4, nullptr, 0), 2);
    char16_t one[1];
    EXPECT_EQ(MultiByteToWideChar(932, 0, "\x82\xA0\x82\xA2", 4, one, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // -1: NUL-terminated, terminator included.
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"ab", -1, nullptr, 0, nullptr, nullptr), 3);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "ab", -1, nullptr, 0), 3);
}

// A null source with a non-zero length is reported with the same error as an unsupported code
// page.
TEST(WinCodePage, UnknownCodePageIsInvalidParameter) {
    char out[8];
    EXPECT_EQ(WideCharToMultiByte(65020, 0, u"a", 1, out, 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    char16_t wide[8];
    EXPECT_EQ(MultiByteToWideChar(12345, 0, "a", 1, wide, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, nullptr, 1, wide, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(WinCodePage, SystemCodePageIsSettable) {
    // Relies on 1252 being the code page in force when the test starts.
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(narrow(CP_ACP, u"\u00e9").bytes, "\xE9");
    // Both CP_ACP and CP_THREAD_ACP follow the setting; U+3042 has a code in 932 and turns into
    // "?" once 1252 is back.
    setSystemCodePage(932);
    EXPECT_EQ(narrow(CP_THREAD_ACP, u"\u3042").bytes, "\x82\xA0");
    setSystemCodePage(1252);
    EXPECT_EQ(narrow(CP_ACP, u"\u3042").bytes, "?");
}

} // namespace
