// The BYL0 container over the input, then every record through the
// primitive, dictionary, document and table-set readers.
#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BinXMLChunkFile.h"
#include "bookengine/beryl/BinXMLDocument.h"
#include "bookengine/beryl/BinXMLReader.h"
#include "bookengine/beryl/BinXMLStream.h"

#include <exception>
#include <string>
#include <vector>

namespace {

// Runs one step and drops a std::exception, so that bad input ends this step and not the whole
// run. Guards nest: a throw goes no further than the innermost one. Traps are not exceptions and
// still stop the process.
template <class F> void guarded(F f) {
    try {
        f();
    } catch (const std::exception&) {
    }
}

// Visits the tree depth first with the root at depth 0, so a node at depth 301 traps. A throw from
// the name or attributes of a child is caught by its parent's guard, which gives up the remaining
// siblings; the levels above carry on.
void walk(BinXML::Document& doc, BinXML::NodeRef node, int depth) {
    if (depth > 300)
        __builtin_trap(); // the reader refuses deeper trees
    (void)node.name();
    for (const auto& a : node.attributes())
        (void)a.valueText();
    guarded([&] {
        for (const auto& child : node.children())
            walk(doc, child, depth + 1);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BylReader::setLogLevel(0);
    BinXML::MemoryStream file(data, size);
    guarded([&] {
        BinXML::ChunkFile chunks(file);
        BinXML::Dictionary dictionary;
        // One dictionary serves all the records, and each record is first tried as a dictionary,
        // whatever its type. What a document or table set finds there therefore depends on the
        // records read before it; "dict" comes first for that reason.
        for (const char* type : {"dict", "other", "metadata", "page", "glyphs", "img", "color"}) {
            const int32_t count = std::min(chunks.recordCount(type), 8);
            for (int32_t i = 0; i < count; ++i) {
                guarded([&] {
                    auto s = chunks.chunk(type, i);
                    BinXML::Reader r(*s);
                    guarded([&] { dictionary.read(r); });
                    // The dictionary attempt can stop anywhere in the record, so the stream is put
                    // back to the start before the same reader is used for the document.
                    s->clear();
                    s->seek(0);
                    BinXML::Document doc(&dictionary);
                    guarded([&] {
                        doc.read(r);
                        walk(doc, doc.root(), 0);
                    });
                    // There is no rewind here: the tables are read from wherever the document
                    // reading stopped, even if it stopped by throwing.
                    BinXML::TableSet tables(&dictionary);
                    guarded([&] {
                        tables.read(r);
                        for (auto& t : tables.tables()) {
                            BinXML::Table copy = t.second;
                            for (int32_t row = 0; row < copy.rowCount() && row < 64; ++row)
                                for (int32_t c = 0; c < copy.columnCount(); ++c)
                                    (void)copy.cellText(row, c);
                        }
                    });
                    s->clear();
                    s->seek(0);
                    // The guard is outside the loop, so the first read that throws ends all
                    // sixteen rounds.
                    guarded([&] {
                        for (int k = 0; k < 16; ++k) {
                            std::vector<int32_t> values;
                            r.readVarint();
                            r.readString();
                            r.readIntArray(values);
                        }
                    });
                    chunks.releaseChunk(type, i);
                });
            }
        }
        chunks.freeOpenChunks();
        (void)chunks.colorRecordPresent(0);
    });
    return 0;
}
