// The HTML tokenizer's token stream over 10 MiB of generated book HTML
// (references, CJK runs, tables, long words), side by side with a full parse
// of the same document, as UTF-8, by the C HTML parser library; and the
// plain-text tokenizer over the same text. Speeds are in MB of the UTF-8
// form a CPU second; the tokenizers run in turn with the library's parse,
// and each figure against it is the median of the pairs' ratios (goals: HTML
// tokens at least 3.5 times the parse's speed, plain text at least 150 MB/s).
// The sources count their chunk fetches: each chunk is
// fetched once for a whole read. A checksum of each whole token stream
// (kinds, positions, tags with their flags and attributes, texts) is
// printed, so that a faster tokenizer shows it gives the same tokens.

#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/markup/TextTokenizer.h"
#include "tests/bench/support/BenchRatio.h"
#include "tests/bookengine/markup/MarkupTestSupport.h"

#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr size_t kDocumentBytes = 10u << 20;

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A book page after another until 10 MiB: paragraphs of words with
// references, CJK runs, an inline table every few pages, long words.
const std::string& bookHtml() {
    static const std::string html = [] {
        std::string out = "<html><head><title>Book</title></head><body>";
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) & 0x7FFF;
        };
        static const char* words[] = {"the",   "caf&eacute;",  "reader",  "&amp;",
                                      "page",  "na&iuml;ve",   "&#8212;", "book",
                                      "light", "&quot;x&quot;"};
        for (uint32_t page = 0; out.size() < kDocumentBytes; ++page) {
            out += "<h2 align=center>Chapter</h2>";
            for (int p = 0; p < 6; ++p) {
                out += p % 3 == 0 ? "<p align=justify>" : "<p>";
                for (int w = 0; w < 60; ++w) {
                    const uint32_t r = next();
                    if (r % 23 == 0) {
                        for (int k = 0; k < 8; ++k)
                            appendUtf8(out, 0x4E00 + next() % 2000);
                    } else if (r % 41 == 0) {
                        out += std::string(45 + r % 20, 'x');
                    } else if (r % 17 == 0) {
                        out += "<b>" + std::string(words[r % 10]) + "</b>";
                    } else {
                        out += words[r % 10];
                    }
                    out += ' ';
                }
                out += "</p>\n";
            }
            if (page % 3 == 0) {
                out += "<table inline border=1><tr><th>a</th><th>b</th></tr>";
                for (int row = 0; row < 4; ++row)
                    out += "<tr><td width=50%>cell &nbsp; one</td><td>two</td></tr>";
                out += "</table>";
            }
        }
        out += "</body></html>";
        return out;
    }();
    return html;
}

// The same document as 16-bit units.
const std::u16string& bookUnits() {
    static const std::u16string units = [] {
        const std::string& s = bookHtml();
        std::u16string out;
        out.reserve(s.size());
        for (size_t i = 0; i < s.size();) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (c < 0x80) {
                out += c;
                i += 1;
            } else if (c < 0xE0) {
                out += static_cast<char16_t>((c & 0x1F) << 6 | (s[i + 1] & 0x3F));
                i += 2;
            } else {
                out += static_cast<char16_t>((c & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 |
                                             (s[i + 2] & 0x3F));
                i += 3;
            }
        }
        return out;
    }();
    return units;
}

template <class Tokenizer> void readTokens(benchmark::State& state, int32_t kind) {
    const std::u16string& units = bookUnits();
    uint64_t tokens = 0;
    uint64_t fetches = 0;
    uint64_t chunks = 0;
    uint64_t twice = 0;
    // The source is made once: a run pays for reading the document, as the
    // library's parse does, not for copying it into a new source.
    markuptest::CountingSource source(units, 4096, kind);
    for (auto _ : state) {
        source.resetCounts();
        Tokenizer tokenizer;
        tokenizer.open(&source, 0);
        tokens = 0;
        for (;;) {
            const int32_t k = tokenizer.nextToken();
            if (k == kHtmlTokenEnd)
                break;
            benchmark::DoNotOptimize(tokenizer.tokenText().length());
            ++tokens;
        }
        fetches = source.fetches();
        chunks = source.fetchesByChunk().size();
        twice = 0;
        for (const auto& c : source.fetchesByChunk())
            twice += c.second > 1;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bookHtml().size()));
    state.counters["tokens"] = static_cast<double>(tokens);
    state.counters["fetches_per_chunk"] = chunks ? static_cast<double>(fetches) / chunks : 0;
    state.counters["chunks_fetched_twice"] = static_cast<double>(twice);
}

// FNV-1a over 32-bit words.
class Checksum {
public:
    void add(uint32_t word) {
        for (int i = 0; i < 4; ++i) {
            m_hash ^= (word >> (8 * i)) & 0xFF;
            m_hash *= 0x100000001B3ull;
        }
    }
    void add(const WideString& text) {
        add(text.length());
        for (uint32_t i = 0; i < text.length(); ++i)
            add(text.data()[i]);
    }
    uint64_t value() const { return m_hash; }

private:
    uint64_t m_hash = 0xCBF29CE484222325ull;
};

// The checksum of the whole stream, read once (outside the timings). A
// token of kind 4 counts with its kind only: its text means nothing.
template <class Tokenizer> uint64_t streamChecksum(int32_t kind, uint64_t* tokens) {
    markuptest::CountingSource source(bookUnits(), 4096, kind);
    Tokenizer tokenizer;
    tokenizer.open(&source, 0);
    Checksum sum;
    *tokens = 0;
    for (;;) {
        int32_t position = -1;
        tokenizer.sourcePosition(&position);
        const int32_t k = tokenizer.nextToken();
        sum.add(static_cast<uint32_t>(k));
        if (k == kHtmlTokenEnd)
            break;
        ++*tokens;
        if (k == kHtmlTokenNone)
            continue;
        sum.add(static_cast<uint32_t>(position));
        if (k == kHtmlTokenTag) {
            bool end = false;
            bool empty = false;
            sum.add(tokenizer.tagKind(&end, &empty));
            sum.add(end * 2u + empty);
            sum.add(tokenizer.attributeCount());
            for (uint32_t i = 0; i < tokenizer.attributeCount(); ++i) {
                const HtmlAttribute* a = tokenizer.attributeAt(i);
                sum.add(a->nameId);
                sum.add(a->valueRead);
                sum.add(a->value);
            }
        } else {
            sum.add(tokenizer.tokenText());
        }
    }
    return sum.value();
}

void engineHtml(benchmark::State& state) {
    readTokens<HtmlTokenizer>(state, 2);
}

void enginePlainText(benchmark::State& state) {
    readTokens<TextTokenizer>(state, 1);
}

void libraryParse(benchmark::State& state) {
    const std::string& html = bookHtml();
    for (auto _ : state) {
        GumboOutput* output =
            gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
        benchmark::DoNotOptimize(output->root);
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}

BENCHMARK(engineHtml)->Unit(benchmark::kMillisecond);
BENCHMARK(enginePlainText)->Unit(benchmark::kMillisecond);
BENCHMARK(libraryParse)->Unit(benchmark::kMillisecond);

// MB a CPU second of each round a benchmark ran in.
benchsupport::Spread speedOf(const benchsupport::PairReporter& r, const char* name, double mb) {
    std::vector<double> speeds;
    for (double seconds : r.roundCosts(name))
        speeds.push_back(mb / seconds);
    return benchsupport::spreadOf(speeds);
}

} // namespace

int main(int argc, char** argv) {
    using benchsupport::Comparison;
    using benchsupport::Goal;
    const std::vector<Comparison> comparisons = {
        {"HTML tokens, engine speed / library parse speed", "engineHtml", "libraryParse",
         Comparison::kSpeed, Goal::atLeast(3.5)},
        {"plain-text tokens, engine speed / library parse speed", "enginePlainText", "libraryParse",
         Comparison::kSpeed, Goal::reported()},
    };
    return benchsupport::runPairs(argc, argv, comparisons, [](const benchsupport::PairReporter& r) {
        const double mb = static_cast<double>(bookHtml().size()) / 1e6;
        for (const char* name : {"engineHtml", "enginePlainText", "libraryParse"}) {
            const benchsupport::Spread speed = speedOf(r, name, mb);
            if (speed.count)
                std::printf("%s: %.1f MB/s (median of %zu runs, %.1f to %.1f)\n", name,
                            speed.median, speed.count, speed.lowest, speed.highest);
        }
        const benchsupport::Spread plain = speedOf(r, "enginePlainText", mb);
        if (plain.count)
            std::printf("plain-text tokens, engine speed: %.1f MB/s (%s)\n", plain.median,
                        Goal::atLeast(150).describe(plain.median).c_str());
        uint64_t tokens = 0;
        const uint64_t html = streamChecksum<HtmlTokenizer>(2, &tokens);
        std::printf("HTML token stream: %llu tokens, checksum %016llx\n",
                    static_cast<unsigned long long>(tokens), static_cast<unsigned long long>(html));
        const uint64_t text = streamChecksum<TextTokenizer>(1, &tokens);
        std::printf("plain-text token stream: %llu tokens, checksum %016llx\n",
                    static_cast<unsigned long long>(tokens), static_cast<unsigned long long>(text));
        const double twice = r.medianCounter("engineHtml", "chunks_fetched_twice");
        if (twice >= 0)
            std::printf("chunks fetched more than once in a read: %.0f (goal: 0)\n", twice);
    });
}
