#pragma once
// A read-only or writable memory-mapped view of a file. The view covers the
// file as it was when mapped and never reaches past that end; remap sees a
// file that has grown since.
//
// A file that another process cuts short while it is mapped leaves the end
// of the view without backing: touching it faults. viewStillInsideFile tells
// whether that happened; what to do about it (check before reading, remap,
// refuse the book) is the user's policy, and a subclass may build it into
// canRemap and remap.

#include "bookengine/base/Win32File.h"

#include <cstdint>

class EncodedString;

// Maps size bytes (in/out; -1: from offset to the end of the file) of an
// open file at offset. An offset or a size past the end of the file fails;
// a size of 0 maps nothing and succeeds.
bool mapFileView(HANDLE file, uint32_t flags, HANDLE* mapping, void** view, uint64_t offset,
                 int64_t* size);

class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const EncodedString& path, uint32_t flags) { open(path, flags); }
    virtual ~MappedFile() { close(); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    virtual bool canRemap() { return true; }
    // Opens and maps the file again from the kept path and flags (to see a
    // file that has grown); on failure the object is closed.
    virtual bool remap();

    bool open(const EncodedString& path, uint32_t flags);
    void close();

    uint8_t* viewAddress() const { return static_cast<uint8_t*>(m_view); }
    uint64_t viewSize() const { return m_viewSize; }
    uint64_t viewOffset() const { return m_viewOffset; }
    bool isOpen() const { return m_file != nullptr; }
    uint32_t flags() const { return m_flags; }

    // The size of the file now, -1 when closed.
    int64_t currentFileSize() const;
    // False when the file is now shorter than the end of the view.
    bool viewStillInsideFile() const;

private:
    bool openHandle(const char16_t* path, uint32_t flags, HANDLE* file) const;
    void releaseView();

    uint32_t m_flags = 0;
    HANDLE m_file = nullptr;
    HANDLE m_mapping = nullptr;
    void* m_view = nullptr;
    uint64_t m_viewSize = 0;
    uint64_t m_viewOffset = 0;
    int64_t m_requestedSize = -1;
    int64_t m_mappedSize = 0;
    uint32_t m_attributes = 0;
    bool m_deleteOnClose = false;
    char16_t* m_path = nullptr;
};
