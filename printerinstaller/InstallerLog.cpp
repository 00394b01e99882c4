/*
 * Appends texts and numbers to a file stream, with each operator checking that the file is open,
 * so callers can chain writes without testing the log first.
 */
#include "printerinstaller/InstallerLog.h"
#include "platform/base/WideText.h"

InstallerLog::InstallerLog(const char16_t* path) {
    if (path && *path) {
        m_file.open(pwg::toUtf8(path), std::ios::out | std::ios::app);
    }
}

InstallerLog::~InstallerLog() {
    close();
}

// May be called before the destructor, whose own call then finds the file closed and does nothing.
void InstallerLog::close() {
    if (m_file.is_open()) {
        m_file.close();
    }
}

InstallerLog& InstallerLog::operator<<(const char* text) {
    if (m_file.is_open() && text) {
        m_file << text;
    }
    return *this;
}

InstallerLog& InstallerLog::operator<<(const char16_t* text) {
    // The test comes before the conversion because a string view cannot be built from a null
    // pointer.
    return text ? *this << std::u16string_view(text) : *this;
}

InstallerLog& InstallerLog::operator<<(std::u16string_view text) {
    if (m_file.is_open()) {
        m_file << pwg::toUtf8(text);
    }
    return *this;
}

InstallerLog& InstallerLog::operator<<(DWORD number) {
    if (m_file.is_open()) {
        m_file << number;
    }
    return *this;
}

InstallerLog& InstallerLog::operator<<(LONG number) {
    if (m_file.is_open()) {
        m_file << number;
    }
    return *this;
}
