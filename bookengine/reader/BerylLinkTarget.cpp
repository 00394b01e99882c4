/*
 * Stores copies of a label and two positions in one call.
 */
#include "bookengine/reader/BerylLinkTarget.h"

void BerylLinkTarget::set(const char16_t* label, const BookPosition& target,
                          const BookPosition& second) {
    m_label.assign(label);
    m_target = target;
    m_second = second;
}
