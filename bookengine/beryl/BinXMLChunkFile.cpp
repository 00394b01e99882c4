/*
 * Reads a container of typed records: the constructor parses the header into a table of entries
 * per type, and record data is loaded only when chunk asks for it. A loaded stream stays in its
 * entry and is handed out again until it is released. m_openStreams must equal the number of
 * entries holding a stream, so code that sets or drops one has to adjust it. Sizes and offsets
 * from the file are checked before they are used to allocate or read, and bad ones end in
 * exceptions.
 */
#include "bookengine/beryl/BinXMLChunkFile.h"

#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BinXMLExceptions.h"
#include "bookengine/beryl/BinXMLReader.h"

#include <zlib.h>

namespace BinXML {

namespace {
// The most that deflate data can expand: about 1032 to 1.
constexpr int64_t kMaxInflateRatio = 1032;
// Per record type: 'c', a name length and an entry count; per entry three
// varints.
constexpr int64_t kMinTypeBytes = 3;
// Each varint takes at least one byte. readCount gets this minimum along with the entry count.
constexpr int64_t kMinEntryBytes = 3;
} // namespace

ChunkFile::ChunkFile(Stream& file) : m_file(file) {
    using BylReader::LogKind;
    Reader reader(file);
    for (char c : {'B', 'Y', 'L', '0'})
        reader.expectSentinel(c);
    // A count that the rest of the file cannot hold is refused before the loop: 100 types need at
    // least 300 bytes. The constants are 64-bit, so the product cannot overflow.
    int32_t typeCount = reader.readVarint();
    if (typeCount > 0 && typeCount * kMinTypeBytes > file.remaining())
        throw TruncatedFileException();
    for (int32_t t = 0; t < typeCount; ++t) {
        reader.expectSentinel('c');
        std::string name = reader.readString();
        int32_t count = reader.readCount(kMinEntryBytes);
        std::vector<ChunkEntry>& entries = m_types[name];
        // A repeated type replaces its earlier list; its open streams go.
        for (const ChunkEntry& e : entries)
            if (e.stream)
                --m_openStreams;
        // Resetting the entries also drops their streams, which is why the count was lowered just
        // before.
        entries.assign(static_cast<size_t>(count), ChunkEntry());
        const bool verbose = BylReader::logEnabled(LogKind::Verbose);
        for (int32_t i = 0; i < count; ++i) {
            ChunkEntry& e = entries[static_cast<size_t>(i)];
            e.offset = reader.readVarint();
            e.size = reader.readVarint();
            e.compressedSize = reader.readVarint();
            if (verbose)
                BylReader::log(LogKind::Verbose, name, ".", i,
                               ": p=", static_cast<uint32_t>(e.offset),
                               " s=", static_cast<uint32_t>(e.size),
                               " zs=", static_cast<uint32_t>(e.compressedSize));
        }
    }
    reader.expectSentinel('d');
    // Record offsets in the header are relative to this position, right after the 'd'.
    m_dataBase = file.tell();
}

ChunkFile::~ChunkFile() {
    freeOpenChunks();
}

int32_t ChunkFile::recordCount(std::string_view type) const {
    auto it = m_types.find(type);
    return it == m_types.end() ? 0 : static_cast<int32_t>(it->second.size());
}

// Can insert into the table, unlike recordCount and entry, which leave it unchanged when the type
// is absent.
std::vector<ChunkEntry>& ChunkFile::entriesOf(std::string_view type) {
    auto it = m_types.find(type);
    if (it == m_types.end())
        it = m_types.emplace(std::string(type), std::vector<ChunkEntry>()).first;
    return it->second;
}

bool ChunkFile::hasRecords(std::string_view type) {
    return !entriesOf(type).empty();
}

const ChunkEntry* ChunkFile::entry(std::string_view type, int32_t index) const {
    auto it = m_types.find(type);
    if (it == m_types.end() || index < 0 || static_cast<size_t>(index) >= it->second.size())
        return nullptr;
    return &it->second[static_cast<size_t>(index)];
}

// The throwing counterpart of entry: an unknown type or an index outside the list raises
// ChunkBoundsException instead of giving null.
ChunkEntry& ChunkFile::checkedEntry(std::string_view type, int32_t index) {
    auto it = m_types.find(type);
    if (it == m_types.end() || index < 0 || static_cast<size_t>(index) >= it->second.size())
        throw ChunkBoundsException();
    return it->second[static_cast<size_t>(index)];
}

// Callers asking for the same open record share one stream and one position, so a second call also
// rewinds it for the first caller.
std::shared_ptr<Stream> ChunkFile::chunk(std::string_view type, int32_t index) {
    ChunkEntry& e = checkedEntry(type, index);
    if (e.stream) {
        e.stream->clear();
        e.stream->seek(0);
        return e.stream;
    }
    // The count goes up only after readRecord has returned; if it throws, the entry stays without
    // a stream and the count stays right.
    e.stream = readRecord(type, index, e);
    ++m_openStreams;
    return e.stream;
}

// Checks the entry, seeks to the record, matches the type and index stored there against the
// request, then reads or inflates the data. A compressed size of 0 marks a record stored raw.
std::shared_ptr<MemoryStream> ChunkFile::readRecord(std::string_view type, int32_t index,
                                                    ChunkEntry& e) {
    using BylReader::LogKind;
    if (e.offset < 0 || e.size < 0 || e.compressedSize < 0)
        throw TruncatedFileException();
    int64_t target = m_dataBase + e.offset;
    m_file.clear();
    m_file.seek(target);
    if (m_file.tell() != target) {
        BylReader::log(LogKind::Error, type, ".", index, ": wanted ", target, ", got ",
                       m_file.tell());
        throw TruncatedFileException();
    }
    Reader reader(m_file);
    std::string storedType = reader.readString();
    int32_t id = reader.readVarint();
    // A negative id encodes the index as -(id + 1): -1 stands for 0 and -5 for 4. Adding 1 before
    // negating keeps the smallest 32-bit value from overflowing.
    if (id < 0)
        id = -(id + 1);
    if (storedType != type || id != index)
        throw MismatchedChunkException();

    // The declared sizes must be ones the file can supply.
    int64_t left = m_file.remaining();
    // These limits come before the buffers are allocated, so a false size cannot claim much
    // memory. Ten compressed bytes, for example, may declare at most 10320 inflated ones; the
    // product is taken in 64 bits.
    if (e.size > kMaxRecordSize)
        throw TruncatedFileException();
    if (e.compressedSize == 0 && e.size > left)
        throw TruncatedFileException();
    if (e.compressedSize != 0 &&
        (e.compressedSize > left || e.size > int64_t(e.compressedSize) * kMaxInflateRatio))
        throw TruncatedFileException();

    std::vector<uint8_t> buffer(static_cast<size_t>(e.size));
    if (e.compressedSize != 0) {
        std::vector<uint8_t> packed(static_cast<size_t>(e.compressedSize));
        if (m_file.read(packed.data(), packed.size()) != packed.size())
            throw TruncatedFileException();
        // Goes in as the room in the buffer and comes back as the number of bytes inflated. Data
        // that needs more room than the recorded size makes uncompress fail.
        uLongf length = static_cast<uLongf>(buffer.size());
        // An empty vector may have a null data pointer, so zlib gets the address of a real byte
        // instead, still with a length of 0.
        Bytef dummy = 0;
        int result = uncompress(buffer.empty() ? &dummy : buffer.data(), &length, packed.data(),
                                static_cast<uLong>(packed.size()));
        if (result != Z_OK)
            throw DecompressionErrorException();
        // The buffer keeps the recorded size; the tail stays zero.
        e.size = static_cast<int32_t>(length);
    } else if (!buffer.empty() && m_file.read(buffer.data(), buffer.size()) != buffer.size()) {
        throw TruncatedFileException();
    }
    return std::make_shared<MemoryStream>(std::move(buffer));
}

// Copies the whole record whatever the stream's position, and leaves it open in the table. The
// cast holds because entries only store MemoryStream objects.
std::string ChunkFile::chunkData(std::string_view type, int32_t index) {
    std::shared_ptr<Stream> s = chunk(type, index);
    auto* memory = static_cast<MemoryStream*>(s.get());
    return std::string(reinterpret_cast<const char*>(memory->data()),
                       static_cast<size_t>(memory->size()));
}

// Gives up the table's reference only; a caller still holding the stream can go on reading it. The
// next chunk call reads the record from the file again. Releasing a record that is not open does
// nothing.
void ChunkFile::releaseChunk(std::string_view type, int32_t index) {
    ChunkEntry& e = checkedEntry(type, index);
    if (e.stream) {
        e.stream.reset();
        --m_openStreams;
    }
}

// Stops as soon as the count reaches 0: with two streams open, nothing after the second is
// visited. A count that was too low would therefore leave streams open.
void ChunkFile::freeOpenChunks() {
    int n = 0;
    // The walk over every entry is only needed while some stream is open.
    for (auto& type : m_types) {
        if (m_openStreams == 0)
            break;
        for (ChunkEntry& e : type.second) {
            if (m_openStreams == 0)
                break;
            if (e.stream) {
                e.stream.reset();
                ++n;
                --m_openStreams;
            }
        }
    }
    BylReader::log(BylReader::LogKind::Debug, "Freed ", n, " open chunks");
}

// Looks only at the table, so no record is read and no exception is thrown for a bad index.
bool ChunkFile::colorRecordPresent(int32_t index) const {
    const ChunkEntry* e = entry("color", index);
    return e && e->size != 0;
}

} // namespace BinXML
