// The page-script preprocessor on arbitrary page text (the input read as
// UTF-16), handed over in chunks of a size the first byte chooses, then
// the compilation of what it made.
#include "bookengine/base/RefPtr.h"
#include "bookengine/markup/ChunkBookSource.h"
#include "bookengine/reader/ScriptEventSink.h"
#include "bookengine/script/PageScriptScanner.h"

#include <cstddef>
#include <cstdint>

namespace {

// Queues the whole input as text pieces before anything reads them, so the sink can report itself
// finished at once. A chunk source over that sink then feeds two scans by one scanner, with a
// reset between them, and last the compiler.
class Pieces : public ScriptEventSink {
public:
    void produceMore(int32_t*, bool* finished) override { *finished = true; }
    bool startTargetName(WideString&) override { return false; }
    TypedSegmentedArray<WideString>& producedPieces() override { return m_pieces; }
    TypedSegmentedArray<WideString> m_pieces;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // Stays within 1 to 64, so the loop below moves forward: a first byte of 63 gives 64, and 64
    // gives 1.
    const uint32_t step = 1u + data[0] % 64;
    ++data;
    --size;
    auto* pieces = new Pieces();
    // Rounds down, which keeps data[2 * i + 1] inside the input: 7 bytes give 3 units and the last
    // byte is dropped.
    const size_t units = size / 2;
    for (size_t at = 0; at < units; at += step) {
        WideString piece;
        for (size_t i = at; i < units && i < at + step; ++i) {
            const char16_t unit = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
            piece.append(&unit, 1);
        }
        pieces->m_pieces.append(piece);
    }
    ChunkBookSource source;
    source.setUp(pieces, nullptr, true);
    PageScriptScanner* scanner = PageScriptScanner::create();
    if (!scanner)
        return 0;
    scanner->scanPage(ScriptTextRange(), &source);
    scanner->reset();
    scanner->scanPage(ScriptTextRange(), &source);
    PageScriptScanner::destroy(scanner);
    RefPtr<ScriptCode> code(new ScriptCode());
    ScriptErrorInfo error;
    // Neither the result nor the error is looked at, so text that fails to compile ends the run
    // normally.
    compileScriptRange(ScriptTextRange(), &source, *code, error);
    return 0;
}
