#pragma once
// The engine's one address model: reader pages ("oeb:" and a host), user
// databases, redirections, files and other addresses, with the fragment that
// names a place, record or table inside what the address opens.

#include <cstdint>
#include <vector>

#include "bookengine/base/WideString.h"

class EncodedString;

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
    // The text converted to 16-bit text and parsed with keepRaw off.
    static bool parseEncoded(const EncodedString& text, OebUrl& out);
    // Without a base: the fragment from the address length on, then the
    // address parsed raw. With one: the text resolved against the base
    // (resolve, confined).
    static bool setFromText(OebUrl& url, const WideString& text, const OebUrl* base = nullptr);
    // Writes the address (never the fragment) back as text. Without the
    // query the text is cut at its first "?" and percent-decoded. False (and
    // out empty) for kinds that cannot be written back.
    static bool format(WideString& out, const OebUrl& url, bool withQuery);
    // format with the query, then the fragment.
    static bool formatWithFragment(WideString& out, const OebUrl& url);

    // output := the base without its fragment, combined with the text set
    // as an address of its own. False when the text does not parse or the
    // two do not combine.
    static bool resolve(const OebUrl& base, OebUrl& output, const WideString& text,
                        bool confined = true);
    // Joins a relative address to output. A page base (kind 0) or an
    // absolute relative address replaces output whole; a file base (kinds 1
    // to 3) joins the relative path to its folder; other kinds fail.
    //
    // Confined (addresses that come from content: links, picture sources,
    // redirects), a relative address against a file base must stay inside
    // the folder of the base file (of its container, when the base lies in
    // one): the joined path, decoded, is refused when it leaves that folder,
    // keeps a "." or ".." component, is absolute, drive-relative or names a
    // scheme, or holds a control character. Unconfined is the plain join,
    // for the user's own addresses.
    static bool combine(OebUrl& output, const OebUrl& relative, bool confined = true);
    // Kinds 1 to 3: the decoded address is an absolute local path (two
    // leading backslashes, or a drive letter, ":" and a backslash). True for
    // every other kind.
    bool isAbsoluteFile() const;

    // 1 when a orders before b, -1 after, 0 equal: by kind (3 counted as
    // 1), the host code when b is a page, the address texts, then extra
    // (when given) against b's fragment.
    static int32_t compare(const OebUrl& a, const OebUrl& b, const WideString* extra);
    // compare without the fragment step.
    static int32_t compareAddress(const OebUrl& a, const OebUrl& b);

    // Query parameter names and their codes; other names are 0.
    static constexpr int32_t kParamOther = 0;
    static constexpr int32_t kParamName = 1;
    static constexpr int32_t kParamCat = 2;
    static constexpr int32_t kParamTitle = 3;
    static constexpr int32_t kParamAction = 4;
    static constexpr int32_t kParamSubpath = 5;
    static constexpr int32_t kParamParam = 6;
    // Appends one code and one value per "name=value" pair of the query
    // (after the address text's first "?", up to a "#" or "$"); true when
    // it appended any.
    static bool parseQueryParameters(std::vector<int32_t>& codes, const OebUrl& url,
                                     std::vector<WideString>& values);

    // fragment := "$" and the decimal number.
    bool setDollarFragment(int32_t value);
    // fragment := "$" and the text (a table parameter, for instance).
    bool setDollarText(const WideString& text);
    // fragment := "##-pos" and the decimal number.
    bool setPositionFragment(int32_t value);
    // fragment := "$eo=" and the text before its first "?".
    bool setEmbeddedObjectFragment(const WideString& text);
};

// Resolves text against base and writes the result with query and
// fragment; on failure out is emptied.
bool resolveToText(const WideString& text, WideString& out, const OebUrl& base);
// Kinds 0 and 2.
bool isPageOrNumbered(const OebUrl& url);

// A run of n decimal digits within 32 bits (no sign); false otherwise.
bool readDecimal(const char16_t* p, uint32_t n, int32_t* value);
// The position of a "##" text: the first "-"-separated field that is "pos"
// and a decimal number; -1 when none.
int32_t positionFromFragment(const WideString& text);
// The text's first "#" is followed by a second.
bool hasDoubleHashFragment(const WideString& text);
// out := the text from its first "#" on; true when that is not empty.
bool hashFragment(const WideString& text, WideString& out);
// False without a "?"; else out := the text after the first "?" (from it
// with withMark).
bool queryPart(const WideString& text, WideString& out, bool withMark);
// False without a "$" (number -1, out emptied). Otherwise what follows the
// first "$": a decimal number gives number (out emptied), any other text
// number -1 and out that text.
bool splitDollarSuffix(const WideString& text, WideString& out, int32_t* number);

// Percent escaping of the address model. The strict set leaves letters,
// digits and "-_.!~*'()" as they are; the broad set also "$&+,/:=?@". Units
// above 255 are never escaped. False when memory runs out.
bool urlEscapeText(const WideString& text, bool broad, WideString& out);
// Complete decoding: "+" becomes a blank, "%" and two hex digits the unit of
// that value; a "%" without two hex digits stays as it is. False when memory
// runs out.
bool urlDecodeText(const WideString& text, WideString& out);
