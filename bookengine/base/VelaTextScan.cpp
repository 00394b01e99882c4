// The text scan of a VELA document and the fraction moves that walk it.
#include "bookengine/vela/VelaBookType.h"

#include <cmath>

ITextScan* VelaDocument::openTextScan() { return nullptr; }

BookPosition VelaDocument::moveByFraction(const BookPosition& position, float fraction) {
    const BookPosition& length = m_info->textLength();
    if (!position.isValid() || !length.isValid() || position.value() < 0 ||
        position.value() > length.value() || std::isnan(fraction) || fraction < -1.0f ||
        fraction > 1.0f)
        return kNoBookPosition;
    if (fraction == 0.0f)
        return position;
    // Any other fraction walks the text's fragments, which needs a text scan;
    // without one the answer is the invalid position.
    return kNoBookPosition;
}

