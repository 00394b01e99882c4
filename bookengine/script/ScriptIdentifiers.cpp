/*
 * Turns script member names into their built-in numbers through a keyword tree and numbers back
 * into names through an offset table, and pairs both for the interpreter's member lookups.
 */
#include "bookengine/script/ScriptIdentifiers.h"

namespace {

const KeywordTree& identifierTree() {
    // Built by the first lookup and shared by all later ones.
    static const KeywordTree tree{scriptidentifiers::kTree, scriptidentifiers::kTreeCount,
                                  scriptidentifiers::kTreeRoot};
    return tree;
}

} // namespace

uint32_t lookupIdentifier(const char16_t* text, uint32_t length) {
    return lookupKeyword(identifierTree(), text, length);
}

uint32_t lookupIdentifier(const WideString& text) {
    return lookupIdentifier(text.data(), text.length());
}

WideString identifierText(uint32_t number) {
    WideString out;
    if (number + 1 >= kIdentifierTableSize)
        return out;
    // Name n ends where name n + 1 starts; equal offsets mean a number without a name and leave
    // the result empty.
    const uint32_t start = scriptidentifiers::kOffsets[number];
    const uint32_t end = scriptidentifiers::kOffsets[number + 1];
    // Attached, not copied: the buffer never owns or writes the static text.
    if (end > start)
        out.attach(const_cast<char16_t*>(scriptidentifiers::kText) + start, end - start);
    return out;
}

ScriptMemberName makeMemberName(const WideString& text) {
    ScriptMemberName name;
    name.text = text;
    name.number = lookupIdentifier(text);
    return name;
}

// The number is kept even when it has no text: 319, the call member, gives an empty text with
// number 319, so hosts must match it by number.
ScriptMemberName memberNameOf(uint32_t number) {
    ScriptMemberName name;
    name.text = identifierText(number);
    name.number = number;
    return name;
}
