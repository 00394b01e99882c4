#pragma once
// Helpers of the script tests: texts both ways, a host over the abstract
// script host, and values read back from a store.

#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptHostBase.h"
#include "bookengine/script/ScriptRunSupport.h"
#include "bookengine/script/ScriptValue.h"

#include <string>

namespace scripttest {

inline WideString wide(const std::string& text) {
    WideString out;
    out.fromUtf8(text);
    return out;
}

inline std::string utf8(const WideString& text) {
    std::string out;
    text.toUtf8(out);
    return out;
}

// A host with the reader's platform object and no content source.
class TestHost : public ScriptHostBase {
public:
    GenericPlatform* platform() override { return &m_platform; }
    ResourceRegistry* contentSource() override { return nullptr; }

private:
    GenericPlatform m_platform;
};

// The text of a value (its conversion), or "<status N>".
inline std::string textOf(ScriptValueStore& store, const ScriptValue& value) {
    WideString text;
    const ScriptStatus status = store.toText(value, text);
    return status == kScriptOk ? utf8(text) : "<status " + std::to_string(status) + ">";
}

} // namespace scripttest
