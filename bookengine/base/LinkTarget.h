#pragma once
// The reference-counted link record that link handling builds from a
// resolved place (and that an A element's attributes make). Its count
// starts at 1; release destroys it at 0.

#include "bookengine/base/RefCounted.h"
#include "bookengine/base/WideString.h"

#include <cstdint>

class LinkTarget : public RefCounted {
public:
    // Kinds.
    static constexpr int32_t kNone = 0;
    static constexpr int32_t kUrl = 1;
    static constexpr int32_t kDocumentLocation = 2;
    static constexpr int32_t kBookPosition = 3;
    // A link that carries a text: a script to run, or (made from a location
    // of -2) the end of the text with its text.
    static constexpr int32_t kScript = 4;
    static constexpr int32_t kAnnotation = 6;
    static constexpr int32_t kSessionPair = 10;
    static constexpr int32_t kPurchase = 12;
    static constexpr int32_t kDetails = 13;

    LinkTarget() = default;

    // Copies every field but the count.
    void copyFrom(const LinkTarget& other);

    int32_t kind = kNone;
    WideString text;
    int32_t position = 0;
    uint16_t objectId = 0;
    uint16_t functionId = 0;
    WideString name;
    WideString title;

protected:
    ~LinkTarget() override = default;
};
