#pragma once
// Shared helpers of the VELA tests: a temporary folder, files written from
// the fixture writers, the text-record pipeline as a book runs it, and a
// trace sink that records codes.

#include "bookengine/base/DebugTrace.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/RecordDatabase.h"
#include "tests/fixtures/vela/ByteWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velatest {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    std::string path(const std::string& name) const { return (m_root / name).string(); }
    std::string write(const std::string& name, const fixtures::Bytes& bytes) const;

private:
    std::filesystem::path m_root;
};

struct DatabaseDeleter {
    void operator()(RecordDatabase* database) const { delete database; }
};
using DatabasePtr = std::unique_ptr<RecordDatabase, DatabaseDeleter>;

// Read-only open (mapped when possible): read, open existing, read header.
constexpr uint32_t kReadFlags = 0x1 | (2u << 2);
// Writable open of an existing file: read and write, open existing.
constexpr uint32_t kWriteFlags = 0x3 | (2u << 2);

DatabasePtr open(const std::string& path, uint32_t flags, int32_t* error = nullptr,
                 uint32_t creator = 0, uint32_t type = 0);

// Trace sink that keeps every reported code while it is installed.
class RecordingTrace : public DebugTrace {
public:
    void report(int32_t code, uint32_t, uint32_t, uint32_t, const char16_t*,
                const char16_t*) override {
        codes.push_back(code);
    }
    void report2(int32_t code, uint32_t, uint32_t, uint32_t, const char16_t*,
                 const char16_t*) override {
        codes.push_back(code);
    }
    void report3(int32_t code, uint32_t, uint32_t, uint32_t, const char16_t*,
                 const char16_t*) override {
        codes.push_back(code);
    }
    std::vector<int32_t> codes;
};

// The decoded text of text record n of an opened book, as the book's text
// access does it: trailing entries removed, decompressed, the multibyte
// entry's bytes appended. Empty with *ok false when any step fails.
std::string decodeTextRecord(RecordDatabase* database, uint32_t n, bool* ok);

} // namespace velatest
