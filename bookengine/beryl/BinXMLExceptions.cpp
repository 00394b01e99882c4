/*
 * Composes and logs the message for a sentinel mismatch.
 */
#include "bookengine/beryl/BinXMLExceptions.h"

#include "bookengine/beryl/BerylLog.h"

InvalidSentinelException::InvalidSentinelException(int got, char expected, int64_t position) {
    m_text = "Invalid sentinel byte: ";
    // Without this test a missing byte, -1, would be added as a stray character.
    if (got >= 0)
        m_text += static_cast<char>(got);
    m_text += " (expected ";
    m_text += expected;
    m_text += ") at byte ";
    m_text += std::to_string(position);
    BylReader::log(BylReader::LogKind::Error, m_text);
}
