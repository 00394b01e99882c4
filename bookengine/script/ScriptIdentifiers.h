#pragma once
// The numbers of the built-in names scripts use (1-317; 319 is the call
// member, which has no name; 320 and up are free for hosts), generated with
// their tables from one word list by tools/gen-script-identifiers. Hosts
// answer members by these numbers instead of comparing texts.

#include "bookengine/base/WideString.h"
#include "bookengine/markup/HtmlNames.h"

#include <cstdint>

constexpr uint32_t kIdentifierThis = 13;
constexpr uint32_t kIdentifierWindow = 25;
constexpr uint32_t kIdentifierNavigator = 43;
constexpr uint32_t kIdentifierDevice = 44;
constexpr uint32_t kIdentifierLength = 283;
constexpr uint32_t kIdentifierCallMember = 319;
constexpr uint32_t kFirstHostMemberNumber = 320;
// The entries of the number-to-text table (numbers 0-320 and the end).
constexpr uint32_t kIdentifierTableSize = 322;

// A member name as the interpreter presents it: the text and its
// identifier number (0 when the text is not a built-in name).
struct ScriptMemberName {
    WideString text;
    uint32_t number = 0;
    // The text's scriptNameHash once worked out (0 until then).
    mutable uint32_t hash = 0;
};

// The hash plain objects keep of their member names; never 0.
inline uint32_t scriptNameHash(const char16_t* text, uint32_t length) {
    uint32_t h = 2166136261u;
    for (uint32_t i = 0; i < length; ++i)
        h = (h ^ text[i]) * 16777619u;
    return h | 1u;
}
inline uint32_t scriptNameHash(const WideString& text) {
    return scriptNameHash(text.data(), text.length());
}
inline uint32_t scriptNameHash(const ScriptMemberName& name) {
    if (!name.hash)
        name.hash = scriptNameHash(name.text);
    return name.hash;
}

// The number of a text, 0 when it is none (the text is compared by the low
// 8 bits of each unit, as the tree stores it).
uint32_t lookupIdentifier(const char16_t* text, uint32_t length);
uint32_t lookupIdentifier(const WideString& text);
// The text of a number: a piece of the static table (never copied); the
// empty text for a number without a name or outside the table. 74 gives
// "removeRemove" and 113 "Clearclear", the two names of each joined.
WideString identifierText(uint32_t number);

// Both parts from a text, or from a number.
ScriptMemberName makeMemberName(const WideString& text);
ScriptMemberName memberNameOf(uint32_t number);

// The generated tables.
namespace scriptidentifiers {
extern const char16_t kText[];
extern const uint16_t kOffsets[kIdentifierTableSize];
extern const KeywordNode kTree[];
extern const uint32_t kTreeRoot;
extern const uint32_t kTreeCount;
} // namespace scriptidentifiers
