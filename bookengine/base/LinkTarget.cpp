/*
 * Fills link records, either field by field from another record or as a dictionary entry.
 */
#include "bookengine/base/LinkTarget.h"

void LinkTarget::copyFrom(const LinkTarget& other) {
    if (&other == this)
        return;
    kind = other.kind;
    text = other.text;
    position = other.position;
    objectId = other.objectId;
    functionId = other.functionId;
    name = other.name;
    title = other.title;
    language = other.language;
}

bool LinkTarget::setDictionaryEntry(const WideString& shortCode, const WideString& word,
                                    const WideString& headword, const WideString& entryText,
                                    int32_t entryNumber, uint16_t tableLanguage) {
    // objectId and functionId keep their earlier values here.
    kind = kSessionPair;
    text = shortCode;
    // Short code "ab" and word "cat" give the text "ab`cat".
    text.appendChar(u'`');
    text.append(word);
    position = entryNumber;
    name = headword;
    title = entryText;
    language = tableLanguage;
    return true;
}
