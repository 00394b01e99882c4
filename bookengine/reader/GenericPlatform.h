#pragma once
// The engine's platform object: the few answers the engine asks of the
// system it runs on, from fixed tables, with the fixed colours, language
// code texts and the engine's version text beside it.

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/WideString.h"
#include "bookengine/reader/PlatformMetric.h"

#include <cstdint>

class PlatformBase {
public:
    virtual ~PlatformBase() = default;
};

class GenericPlatform : public PlatformBase {
public:
    GenericPlatform() = default;
    ~GenericPlatform() override = default;

    // The text of a text id (out text, id): this system has none, so the
    // answer is false and the text is left as it is.
    virtual bool textById(WideString&, int32_t) { return false; }
    // Queries this system does not support: all false.
    virtual bool query2(intptr_t, intptr_t) { return false; }
    virtual bool query3(intptr_t) { return false; }
    virtual bool query4(intptr_t) { return false; }
    // The default font family (defaultFaceName); true.
    virtual bool defaultFontFamily(EncodedString& out);
    // The value of the metric table; 0 for other ids.
    virtual int32_t metric(int32_t id);
    int32_t metric(PlatformMetric id) { return metric(static_cast<int32_t>(id)); }
    virtual bool query7(intptr_t) { return false; }
    virtual bool query8(intptr_t) { return false; }

    // "6.2 build 619(GenericPlatform)"; false when its room cannot be had.
    static bool versionText(WideString& out);
};

// The engine's colour for a role (red in the low byte); white for others.
uint32_t defaultColor(int32_t role);

// The language table's code for a Windows language identifier (trying
// sublanguage 1 for a neutral one), else "neutral"; out refers to the
// table's text.
void languageCodeText(WideString& out, uint16_t languageId);
