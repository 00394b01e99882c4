#pragma once
// The engine's one address model: reader pages ("oeb:" and a host), user
// databases, redirections, files and other addresses, with the fragment that
// names a place, record or table inside what the address opens.

#include <cstdint>

#include "bookengine/base/WideString.h"

class OebUrl {
public:
    // Kinds of address.
    static constexpr int32_t kPage = 0; // "oeb:" and a host
    static constexpr int32_t kFile = 1; // a file or any other address
    static constexpr int32_t kNumberedPage = 2;
    static constexpr int32_t kRedirect = 4;
    static constexpr int32_t kDatabase = 5;
    static constexpr int32_t kLibraryPage = 8;
    static constexpr int32_t kEmpty = 9;

    // For kinds 0, 4 and 5 the query (from its "?"); for kind 1 the address
    // up to the fragment.
    WideString address;
    int32_t number = 0;
    int32_t kind = kEmpty;
    int32_t hostCode = 0;
    uint32_t auxiliary = 0;
    // From the first "$" or "#" on, that character included.
    WideString fragment;

    // Index of the first "$" or "#"; the length when there is neither.
    static uint32_t addressLength(const WideString& text);
    // Parses the address part of text into out (its fragment untouched).
    // False for "http:" addresses and unknown "oeb:" hosts; out then holds
    // partial values and must be discarded.
    static bool parse(const WideString& text, OebUrl& out, bool keepRaw);
    // Fragment from the address length on, then the address parsed raw.
    static bool setFromText(OebUrl& url, const WideString& text);
    // Writes the address (never the fragment) back as text. Without the
    // query the text is cut at its first "?" and percent-decoded. False (and
    // out empty) for kinds that cannot be written back.
    static bool format(WideString& out, const OebUrl& url, bool withQuery);
    // format with the query, then the fragment.
    static bool formatWithFragment(WideString& out, const OebUrl& url);

    // fragment := "$" and the decimal number.
    bool setDollarFragment(int32_t value);
    // fragment := "$" and the text (a table parameter, for instance).
    bool setDollarText(const WideString& text);
};

// Percent escaping of the address model. The strict set leaves letters,
// digits and "-_.!~*'()" as they are; the broad set also "$&+,/:=?@". Units
// above 255 are never escaped. False when memory runs out.
bool urlEscapeText(const WideString& text, bool broad, WideString& out);
// Complete decoding: "+" becomes a blank, "%" and two hex digits the unit of
// that value; a "%" without two hex digits stays as it is. False when memory
// runs out.
bool urlDecodeText(const WideString& text, WideString& out);
