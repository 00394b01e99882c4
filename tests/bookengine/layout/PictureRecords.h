#pragma once
// Book records in memory for the picture tests: a record over a byte
// string, a content source of numbered records addressed as a book file,
// and a one-colour GIF.

#include "tests/fixtures/images/ImageWriter.h"

#include "bookengine/base/BookResource.h"
#include "bookengine/base/OebUrl.h"
#include "bookengine/layout/ImageOpener.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>

// The bytes of one record in memory.
class MemoryRecord : public BookResource {
public:
    explicit MemoryRecord(std::string bytes) : m_bytes(std::move(bytes)) {}
    int32_t compareRecord(int32_t) override { return 1; }
    int32_t compareName(const WideString&) override { return 1; }
    bool data(const uint8_t** out, uint32_t* size) override {
        *out = reinterpret_cast<const uint8_t*>(m_bytes.data());
        *size = static_cast<uint32_t>(m_bytes.size());
        ++taken;
        return true;
    }
    void releaseData() override { --taken; }
    uint32_t size() override { return static_cast<uint32_t>(m_bytes.size()); }
    bool read(uint32_t, uint8_t*, uint32_t) override { return false; }
    int32_t firstRecord() override { return 0; }
    int32_t kind() override { return kDataKind; }
    int taken = 0;

private:
    std::string m_bytes;
};

// A content source of numbered records, addressed as a book file.
class RecordSource : public ImageOpener {
public:
    RecordSource() {
        m_address.kind = OebUrl::kFile;
        m_address.address = WideString(u"/books/sample.prc");
    }
    BookResource* openRecord(int32_t record) override {
        auto it = records.find(record);
        if (it == records.end())
            return nullptr;
        auto* r = new MemoryRecord(it->second);
        return r;
    }
    const OebUrl* address() override { return &m_address; }
    std::map<int32_t, std::string> records;

private:
    OebUrl m_address;
};

inline std::string solidGif(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    testimages::GifSpec spec;
    spec.width = width;
    spec.height = height;
    spec.palette = {{r, g, b}, {0, 0, 0}};
    spec.pixels.assign(static_cast<size_t>(width) * height, 0);
    return testimages::gif(spec);
}
