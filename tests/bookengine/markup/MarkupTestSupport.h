#pragma once
// Sources of markup for the tokenizer, scanner and matcher tests (and the
// tokenizer benchmark): a chunk source whose pieces cut the text every n
// units, and a counting source that hands out each chunk as a fresh buffer
// (freed and overwritten when it is given back, so that a reader holding on
// to released text fails) and counts what it was asked.

#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"
#include "bookengine/markup/ChunkBookSource.h"
#include "bookengine/markup/HtmlNames.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/reader/BookSource.h"
#include "bookengine/reader/ScriptEventSink.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace markuptest {

// Latin-1 text as 16-bit units.
inline std::u16string u16(const std::string& text) {
    std::u16string out;
    for (unsigned char c : text)
        out += static_cast<char16_t>(c);
    return out;
}

inline std::u16string u16(const WideString& text) {
    return std::u16string(text.data() ? text.data() : u"", text.length());
}

// ASCII as it is, other units as \u{hex}.
inline std::string printable(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            char hex[16];
            std::snprintf(hex, sizeof hex, "\\u{%X}", static_cast<unsigned>(c));
            out += hex;
        }
    }
    return out;
}
inline std::string printable(const WideString& text) {
    return printable(u16(text));
}

// One token as text: "<P", "</P", "<BR/", with attributes "<A(HREF=x)";
// "[text]" for text, "{c}" for a break-anywhere character, "_" for
// whitespace.
inline std::string describeToken(MarkupTokenizer& t, int32_t kind) {
    if (kind == kHtmlTokenTag) {
        bool end = false;
        bool empty = false;
        const uint32_t id = t.tagKind(&end, &empty);
        std::string out = std::string(end ? "</" : "<") + htmlNameText(id) + (empty ? "/" : "");
        for (uint32_t i = 0; i < t.attributeCount(); ++i) {
            const HtmlAttribute* a = t.attributeAt(i);
            out += std::string(i == 0 ? "(" : ",") + htmlNameText(a->nameId) + "=" +
                   printable(a->value);
        }
        return out + (t.attributeCount() ? ")" : "");
    }
    if (kind == kHtmlTokenSpace)
        return "_";
    if (kind == kHtmlTokenBreakText)
        return "{" + printable(t.tokenText()) + "}";
    return "[" + printable(t.tokenText()) + "]";
}

// Every token until the end, kind 4 passed over.
inline std::string dumpTokens(MarkupTokenizer& t, std::vector<int32_t>* positions = nullptr) {
    std::string out;
    for (int guard = 0; guard < 100000; ++guard) {
        int32_t position = -1;
        t.sourcePosition(&position);
        const int32_t kind = t.nextToken();
        if (kind == kHtmlTokenEnd)
            break;
        if (kind == kHtmlTokenNone)
            continue;
        if (positions)
            positions->push_back(position);
        out += (out.empty() ? "" : " ") + describeToken(t, kind);
    }
    return out;
}

// A start tag with the given attributes, at a position.
class FakeTag : public HtmlTag {
public:
    FakeTag(uint32_t id, std::vector<std::pair<uint32_t, std::u16string>> attributes,
            int32_t position = 0)
        : m_id(id), m_position(position) {
        for (auto& a : attributes) {
            HtmlAttribute attribute;
            attribute.nameId = a.first;
            attribute.value.append(a.second.data(), static_cast<uint32_t>(a.second.size()));
            attribute.valueRead = true;
            m_attributes.push_back(attribute);
        }
    }
    bool sourcePosition(int32_t* position) override {
        *position = m_position;
        return true;
    }
    uint32_t tagKind(bool* end, bool* empty) override {
        if (end)
            *end = false;
        if (empty)
            *empty = false;
        return m_id;
    }
    uint32_t attributeCount() override { return static_cast<uint32_t>(m_attributes.size()); }
    const HtmlAttribute* attributeAt(uint32_t i) override {
        return i < m_attributes.size() ? &m_attributes[i] : nullptr;
    }

private:
    uint32_t m_id;
    int32_t m_position;
    std::vector<HtmlAttribute> m_attributes;
};

// Hands its pieces over all at once.
class Pieces : public ScriptEventSink {
public:
    explicit Pieces(const std::vector<std::u16string>& pieces) {
        for (const auto& p : pieces) {
            WideString piece;
            piece.append(p.data(), static_cast<uint32_t>(p.size()));
            m_pieces.append(piece);
        }
    }
    void produceMore(int32_t*, bool* finished) override { *finished = true; }
    bool startTargetName(WideString&) override { return false; }
    TypedSegmentedArray<WideString>& producedPieces() override { return m_pieces; }

private:
    TypedSegmentedArray<WideString> m_pieces;
};

// A chunk source of the text cut into pieces of step units.
inline std::unique_ptr<ChunkBookSource> chunkSourceOf(const std::u16string& text, size_t step = 7) {
    std::vector<std::u16string> pieces;
    for (size_t at = 0; at < text.size(); at += step)
        pieces.push_back(text.substr(at, step));
    auto source = std::make_unique<ChunkBookSource>();
    source->setUp(new Pieces(pieces), nullptr, true);
    return source;
}

// The text in chunks of step units, each handed out as a buffer of its own.
// What it keeps per chunk handed out lives in arrays that grow by doubling,
// so that a run over thousands of one-unit chunks allocates little more
// than the chunks' buffers.
class CountingSource : public BookSource {
public:
    CountingSource(std::u16string text, uint32_t step, int32_t kind = 2)
        : m_text(std::move(text)), m_step(step ? step : 1), m_kind(kind) {}
    ~CountingSource() override {
        for (Live& live : m_live)
            delete[] live.text;
    }

    void close() override {}
    bool textChunkAt(int32_t position, TextChunk* chunk, int32_t, int32_t) override {
        if (!chunk || position < 0 || static_cast<size_t>(position) >= m_text.size())
            return false;
        if (m_maxLive && m_liveCount >= m_maxLive)
            return false;
        const uint32_t start = static_cast<uint32_t>(position) / m_step * m_step;
        const uint32_t n = std::min<uint32_t>(m_step, static_cast<uint32_t>(m_text.size()) - start);
        auto* copy = new char16_t[n];
        std::copy(m_text.begin() + start, m_text.begin() + start + n, copy);
        const uint16_t number = static_cast<uint16_t>(++m_serial);
        if (number >= m_live.size())
            m_live.resize(number + 1u);
        Live& live = m_live[number];
        if (live.text)
            delete[] live.text; // a number handed out 65,536 fetches ago and still held
        else
            ++m_liveCount;
        live = {copy, n};
        ++m_fetches;
        const uint32_t index = start / m_step;
        if (index >= m_fetchesOf.size())
            m_fetchesOf.resize(std::max<size_t>(index + 1u, 2 * m_fetchesOf.size()));
        ++m_fetchesOf[index];
        *chunk = TextChunk();
        chunk->start = static_cast<int32_t>(start);
        chunk->cacheStart = chunk->start;
        chunk->text = copy;
        chunk->length = n;
        chunk->textUnits = n;
        chunk->number = number;
        return true;
    }
    void releaseTextChunk(int32_t number) override {
        const uint16_t n = static_cast<uint16_t>(number);
        if (n >= m_live.size() || !m_live[n].text) {
            ++m_badReleases;
            return;
        }
        Live& live = m_live[n];
        std::fill(live.text, live.text + live.length, u'\uFFFF');
        delete[] live.text;
        live = Live();
        --m_liveCount;
        ++m_releases;
    }
    int32_t runEnd(int32_t start, int32_t length, int32_t) override { return start + length; }
    int32_t runStart(int32_t start, int32_t end, int32_t) override {
        return end > start ? end - start : 0;
    }
    int32_t textLength() override { return static_cast<int32_t>(m_text.size()); }
    int32_t textKind() override { return m_kind; }
    uint16_t languageId() override { return 0; }

    // At most this many chunks out at once (0: no limit); beyond it the
    // source fails.
    void setMaxLive(uint32_t n) { m_maxLive = n; }
    uint64_t fetches() const { return m_fetches; }
    uint64_t releases() const { return m_releases; }
    uint64_t badReleases() const { return m_badReleases; }
    size_t live() const { return m_liveCount; }
    // How often each chunk fetched was fetched, by the chunk's index.
    std::map<uint32_t, uint64_t> fetchesByChunk() const {
        std::map<uint32_t, uint64_t> out;
        for (uint32_t i = 0; i < m_fetchesOf.size(); ++i)
            if (m_fetchesOf[i])
                out[i] = m_fetchesOf[i];
        return out;
    }
    void resetCounts() {
        m_fetches = m_releases = 0;
        m_fetchesOf.clear();
    }

private:
    struct Live {
        char16_t* text = nullptr; // owned while handed out
        uint32_t length = 0;
    };

    std::u16string m_text;
    uint32_t m_step;
    int32_t m_kind;
    uint32_t m_maxLive = 0;
    uint32_t m_serial = 0;
    std::vector<Live> m_live; // by chunk number
    size_t m_liveCount = 0;
    std::vector<uint64_t> m_fetchesOf; // by chunk index
    uint64_t m_fetches = 0;
    uint64_t m_releases = 0;
    uint64_t m_badReleases = 0;
};

} // namespace markuptest
