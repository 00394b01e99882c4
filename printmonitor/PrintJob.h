#pragma once
// One printed document: the gzip-compressed job file it is written to and
// the start of the main program on it.

#include "platform/base/WinTypes.h"

#include <string>

#include <zlib.h>

// The longest title handed to the main program, in UTF-16 units; a longer
// document name is cut there (never inside a surrogate pair).
constexpr size_t PWG_MAX_TITLE = 1024;

class PrintJob {
public:
    PrintJob();
    ~PrintJob();
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    void setTitle(const char16_t* title);
    void setProgramPath(const std::u16string& path);

    // Creates the job file under a new name in the temporary folder, owned
    // by the thread's user and readable by that user only, and opens the
    // compressed stream on it. On failure nothing is left on disk.
    bool open();
    bool isOpen() const { return m_stream != nullptr; }
    // Compresses data into the file; false (with the last error set) when
    // the stream refused it. After a failure the job stays failed.
    bool write(const BYTE* data, DWORD size, DWORD* written);
    // Ends the stream; false when any write or the final flush failed, in
    // which case the file has been removed.
    bool finish();
    DWORD error() const { return m_error; }
    // Starts the main program as the thread's (impersonated) user.
    void launch();

private:
    void fail(DWORD error);
    void removeFile();

    std::u16string m_title;
    std::u16string m_programPath;
    std::u16string m_jobFilePath;
    gzFile m_stream = nullptr;
    bool m_failed = false;
    bool m_finished = false;
    DWORD m_error = ERROR_SUCCESS;
};
