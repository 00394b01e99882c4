#pragma once
// The String object: the wrapper a string value becomes when a member of
// it is used ("abc".length), and the String constructor. It holds the text,
// sharing the string value's buffer.

#include "bookengine/base/WideString.h"
#include "bookengine/script/ScriptObject.h"

class ScriptString : public ScriptObject {
public:
    // A wrapper of text.
    explicit ScriptString(const WideString& text);
    // The String constructor: an empty text and the constructor flag.
    static ScriptString* newConstructor();

    // Binds a fresh reference to the object and a member number: on the
    // constructor fromCharCode and construction, on a string the string
    // members and length; anything else status 4.
    void findMember(ScriptStatus& status, const ScriptMemberName& name, ScriptMemberRef& reference,
                    bool create) override;
    // The object itself gives its text, length its length in units as a
    // number; any other member status 7.
    void getValue(ScriptStatus& status, const ScriptMemberRef& reference, ScriptValueStore& store,
                  ScriptValue& result, uint32_t hint) override;
    // Event 1: the object deletes itself.
    void onStoreEvent(int32_t event, ScriptValueStore* store) override;

    const WideString& text() const { return m_text; }
    bool isConstructor() const { return m_isConstructor; }

private:
    WideString m_text;
    bool m_isConstructor = false;
};
