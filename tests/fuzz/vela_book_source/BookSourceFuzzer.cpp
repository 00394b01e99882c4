// The input as a text file read through the file source (its byte-order
// mark choosing the code page), and as HTML through the tokenizer or the
// guide reader, over the file source (inputs of odd length) or over a chunk
// source whose pieces cut the text anywhere (even length): one source and
// one reader an input (the reader by the length's second bit), so each input
// is read once. The file lives in memory.
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/LinkTarget.h"
#include "bookengine/base/Win32File.h"
#include "bookengine/markup/ChunkBookSource.h"
#include "bookengine/markup/GuideReader.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/markup/LinkOfTag.h"
#include "bookengine/reader/FileBookSource.h"
#include "bookengine/reader/ScriptEventSink.h"
#include "tests/fuzz/support/FuzzFile.h"

#include <cstdio>
#include <string>

namespace {

class Pieces : public ScriptEventSink {
public:
    Pieces(const uint8_t* data, size_t size) {
        const size_t step = size ? 1 + data[0] % 61 : 1;
        char16_t units[61];
        for (size_t at = 0; at < size; at += step) {
            uint32_t n = 0;
            for (size_t k = at; k < at + step && k < size; ++k)
                units[n++] = data[k] == 0xFF ? u'\u4E00' : static_cast<char16_t>(data[k]);
            WideString piece;
            piece.append(units, n);
            m_pieces.append(piece);
        }
    }
    void produceMore(int32_t*, bool* finished) override { *finished = true; }
    bool startTargetName(WideString&) override { return false; }
    TypedSegmentedArray<WideString>& producedPieces() override { return m_pieces; }

private:
    TypedSegmentedArray<WideString> m_pieces;
};

void tokenize(BookSource& source) {
    HtmlTokenizer tokenizer;
    tokenizer.open(&source, 0);
    volatile uint32_t sink = 0;
    for (uint32_t guard = 0; guard < 100000; ++guard) {
        int32_t position = 0;
        tokenizer.sourcePosition(&position);
        const int32_t kind = tokenizer.nextToken();
        if (kind == kHtmlTokenEnd)
            break;
        sink = sink + tokenizer.tokenText().length();
        if (kind == kHtmlTokenTag && tokenizer.tagKind(nullptr, nullptr) == 48) {
            if (LinkTarget* link = parseLinkOfTag(tokenizer))
                link->release();
        }
    }
}

// The guide reader tokenizes the head itself (and the links after the table
// of contents), so it reads the text on its own rather than after the walk.
void readGuide(BookSource& source) {
    TypedSegmentedArray<BookLocation> references(4);
    WideString title;
    uint16_t language = 0;
    parseGuideReferences(source, references, &title, &language, true);
    bool html = false;
    detectHtmlText(source, &html);
}

void read(BookSource& source, size_t size) {
    if (size & 2)
        readGuide(source);
    else
        tokenize(source);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18))
        return 0;
    if (size % 2 == 0) {
        ChunkBookSource source;
        source.setUp(new Pieces(data, size), nullptr, true);
        read(source, size);
        return 0;
    }
    static const std::string path = fuzzsupport::scratchPath("vela-book-source", ".txt");
    if (!fuzzsupport::writeInput(path, data, size))
        return 0;
    auto* platformFile = new Win32File();
    EncodedString encoded(path.c_str());
    if (platformFile->open(encoded, kOpenRead | kOpenExisting | kOpenShareRead)) {
        FileBookSource source;
        if (source.open(platformFile, true, WideString(u"fuzz"),
                        size && data[0] & 1 ? 65001 : 1252)) {
            const int32_t length = source.textLength();
            for (int32_t at = 0; at < length; at += FileBookSource::kChunkUnits) {
                TextChunk chunk;
                if (!source.textChunkAt(at, &chunk, 0, 0))
                    break;
                source.runEnd(chunk.start, static_cast<int32_t>(chunk.length), 0);
                source.runStart(chunk.start, at + 100, 0);
                source.releaseTextChunk(chunk.number);
            }
            read(source, size);
        }
    } else {
        delete platformFile;
    }
    std::remove(path.c_str());
    return 0;
}
