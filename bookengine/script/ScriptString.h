#pragma once
// The String object: the wrapper a string value becomes when a member of
// it is used ("abc".length), and the String constructor. It holds the text,
// sharing the string value's buffer, and answers the string members by
// identifier number.

#include "bookengine/base/WideString.h"
#include "bookengine/script/ScriptObject.h"

#include <cstdint>

// The longest text a script may make (joins, replacements, String
// members): longer results fail with status 1.
constexpr uint32_t kMaxScriptTextUnits = 1u << 24;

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
    // The members: on the constructor fromCharCode, construction (a new
    // String object) and the call as a function (a string value); on a
    // string the text members. Arguments in source order, the first deepest.
    void callMember(ScriptStatus& status, const ScriptMemberRef& reference, uint32_t count,
                    ScriptValueStack& stack, ScriptValue& result) override;
    // Event 1: a wrapper drops its text and goes back to the store for the
    // next string to wrap; the constructor deletes itself.
    void onStoreEvent(int32_t event, ScriptValueStore* store) override;

    const WideString& text() const { return m_text; }
    // A wrapper kept by the store wraps the next string.
    void setText(const WideString& text) { m_text = text; }
    bool isConstructor() const { return m_isConstructor; }

private:
    void callConstructor(ScriptStatus& status, uint32_t member, uint32_t count,
                         ScriptValueStack& stack, ScriptValue& result);
    void callOnText(ScriptStatus& status, uint32_t member, uint32_t count, ScriptValueStack& stack,
                    ScriptValue& result);

    WideString m_text;
    bool m_isConstructor = false;
};
