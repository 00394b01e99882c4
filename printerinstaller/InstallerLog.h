#pragma once
// The log file of one installer operation: opened for appending when the
// operation starts and closed when it ends. Texts are written as UTF-8 and
// numbers in decimal; a line ends with "\n" (LF on this platform). A log
// that cannot be opened (no path, or one that cannot be created) swallows
// every write, and the operation goes on.

#include "platform/base/WinTypes.h"

#include <fstream>
#include <string>
#include <string_view>

class InstallerLog {
public:
    // The path is UTF-16 and is opened by its UTF-8 form.
    explicit InstallerLog(const char16_t* path);
    ~InstallerLog();
    InstallerLog(const InstallerLog&) = delete;
    InstallerLog& operator=(const InstallerLog&) = delete;

    InstallerLog& operator<<(const char* text);
    InstallerLog& operator<<(const char16_t* text); // null writes nothing
    InstallerLog& operator<<(std::u16string_view text);
    InstallerLog& operator<<(DWORD number);
    InstallerLog& operator<<(LONG number);

    bool isOpen() const { return m_file.is_open(); }
    void close();

private:
    std::ofstream m_file;
};
