#pragma once
// The BYL0 container: a header listing typed records, then the records, each
// stored raw or zlib-compressed. Record streams are read on demand and kept
// until released.

#include "bookengine/beryl/BinXMLStream.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace BinXML {

struct ChunkEntry {
    int32_t offset = 0;
    // Updated to the inflated length once a compressed record is read.
    int32_t size = 0;
    int32_t compressedSize = 0;
    // Shared with the callers of chunk(), so a trim never pulls a stream
    // from under a reader.
    std::shared_ptr<MemoryStream> stream;
};

class ChunkFile {
public:
    // Records are refused above this size.
    static constexpr int32_t kMaxRecordSize = 64 * 1024 * 1024;

    // Reads the header; the stream (not owned) stays after it.
    explicit ChunkFile(Stream& file);
    ~ChunkFile();
    ChunkFile(const ChunkFile&) = delete;
    ChunkFile& operator=(const ChunkFile&) = delete;

    int32_t recordCount(std::string_view type) const;
    // Asking for an absent type adds an empty list for it.
    bool hasRecords(std::string_view type);
    // The record's data as a stream at its start; reused until released.
    std::shared_ptr<Stream> chunk(std::string_view type, int32_t index);
    std::string chunkData(std::string_view type, int32_t index);
    void releaseChunk(std::string_view type, int32_t index);
    void freeOpenChunks();
    // False without "color" records or for an index out of range; else
    // whether that record holds data.
    bool colorRecordPresent(int32_t index) const;

    int64_t dataBase() const { return m_dataBase; }
    const ChunkEntry* entry(std::string_view type, int32_t index) const;

private:
    std::vector<ChunkEntry>& entriesOf(std::string_view type);
    ChunkEntry& checkedEntry(std::string_view type, int32_t index);
    std::shared_ptr<MemoryStream> readRecord(std::string_view type, int32_t index,
                                             ChunkEntry& entry);

    std::map<std::string, std::vector<ChunkEntry>, std::less<>> m_types;
    Stream& m_file;
    int64_t m_dataBase = 0;
    std::string m_unused;
    // Entries holding a stream.
    int64_t m_openStreams = 0;
};

} // namespace BinXML
