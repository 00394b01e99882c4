// The script engine against its peers on the same input, run side by side:
// - the XML reader (Utf8TextSink into a rule tree of a few paths) over a
//   generated 10 MiB document, against Expat's XML_Parse with handlers of
//   the same work; figure MB/s, engine over library (goal: at least 1.0,
//   Expat's speed);
// - the compiler over a generated 200 KB script, from its UTF-8 bytes to
//   compiled code on both sides, against the compile call of the embeddable
//   JavaScript interpreter; figure KB/s, engine over library (goal: at least
//   1.0, that is at most the library's compile time);
// - what 1-byte pieces cost both loaders: the XML reader and the stored-unit
//   loader fed a byte at a time against the same bytes at once.
#include "bookengine/base/CodePage.h"
#include "bookengine/script/ScriptCompiler.h"
#include "bookengine/script/Utf8TextSink.h"
#include "bookengine/script/XmlMatcher.h"
#include "tests/bench/support/BenchRatio.h"
#include "tests/fixtures/script/ScriptUnitWriter.h"

#include <benchmark/benchmark.h>
#include <expat.h>
#ifdef PWG_HAVE_DUKTAPE
#include <duktape.h>
#endif

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Records of a catalogue with attributes, entities, CDATA and mixed text.
const std::string& xmlDocument() {
    static const std::string doc = [] {
        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<catalogue>\n";
        unsigned seed = 7;
        for (unsigned i = 0; out.size() < (10u << 20); ++i) {
            seed = seed * 1103515245u + 12345u;
            out += "  <entry id=\"" + std::to_string(i) + "\" kind=\"" +
                   (seed & 0x10000 ? "word" : "phrase") + "\">\n    <headword>caf\xC3\xA9 " +
                   std::to_string(seed >> 20) +
                   "</headword>\n    <sense n=\"1\">A &amp; B &lt; C, " +
                   "<em>stressed</em> text with &#x41;ccents: na\xC3\xAFve</sense>\n" +
                   "    <note><![CDATA[raw <text> " + std::to_string(i % 97) +
                   "]]></note>\n  </entry>\n";
        }
        out += "</catalogue>\n";
        return out;
    }();
    return doc;
}

// The reader of the engine: the headword text, the entry id and the outer
// XML of nothing (no capture on the hot path but the rules' work).
struct EngineReader {
    XmlWriter writer;
    WideString headword;
    WideString id;
    WideString sense;
    EngineReader() {
        XmlElement* catalogue = writer.root().addChild();
        catalogue->name = WideString(u"catalogue");
        XmlElement* entry = catalogue->addChild();
        entry->name = WideString(u"entry");
        entry->collectAttributeInto(WideString(u"id"), &id);
        XmlElement* h = entry->addChild();
        h->name = WideString(u"headword");
        h->collectTextInto(&headword);
        XmlElement* s = entry->addChild();
        s->name = WideString(u"sense");
        s->collectTextInto(&sense);
    }
    bool read(const std::string& text, size_t piece) {
        Utf8TextSink sink(&writer);
        bool ok = sink.begin();
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        for (size_t at = 0; ok && at < text.size(); at += piece)
            ok = sink.write(bytes + at, static_cast<uint32_t>(std::min(piece, text.size() - at)));
        return sink.end() && ok;
    }
};

void engineXml(benchmark::State& state) {
    const std::string& doc = xmlDocument();
    EngineReader reader;
    for (auto _ : state) {
        if (!reader.read(doc, doc.size()))
            state.SkipWithError("the engine refused the document");
        benchmark::DoNotOptimize(reader.headword.length());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

// Expat with the same work: the text of the wanted elements gathered by path
// depth, the id attribute kept.
struct ExpatReader {
    int depth = 0;
    bool inHeadword = false;
    bool inSense = false;
    std::u16string headword;
    std::u16string sense;
    std::string id;
};

void expatXml(benchmark::State& state) {
    const std::string& doc = xmlDocument();
    for (auto _ : state) {
        ExpatReader r;
        XML_Parser parser = XML_ParserCreate("UTF-8");
        XML_SetUserData(parser, &r);
        XML_SetElementHandler(
            parser,
            [](void* data, const XML_Char* name, const XML_Char** attributes) {
                auto* r = static_cast<ExpatReader*>(data);
                ++r->depth;
                if (r->depth == 2 && std::strcmp(name, "entry") == 0) {
                    for (int i = 0; attributes[i]; i += 2)
                        if (std::strcmp(attributes[i], "id") == 0) {
                            r->id = attributes[i + 1];
                            break;
                        }
                } else if (r->depth == 3) {
                    r->inHeadword = std::strcmp(name, "headword") == 0;
                    r->inSense = std::strcmp(name, "sense") == 0;
                    if (r->inHeadword)
                        r->headword.clear();
                    if (r->inSense)
                        r->sense.clear();
                }
            },
            [](void* data, const XML_Char*) {
                auto* r = static_cast<ExpatReader*>(data);
                if (r->depth == 3)
                    r->inHeadword = r->inSense = false;
                --r->depth;
            });
        XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* s, int len) {
            auto* r = static_cast<ExpatReader*>(data);
            if (r->depth != 3 || !(r->inHeadword || r->inSense))
                return;
            std::u16string& into = r->inHeadword ? r->headword : r->sense;
            for (int i = 0; i < len; ++i)
                into.push_back(static_cast<unsigned char>(s[i])); // widened, as the work
        });
        if (XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1) != XML_STATUS_OK)
            state.SkipWithError("Expat refused the document");
        benchmark::DoNotOptimize(r.headword.size());
        XML_ParserFree(parser);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

// The XML reader fed a byte at a time, over the first MiB.
void engineXmlBytes(benchmark::State& state) {
    std::string doc = xmlDocument().substr(0, 1u << 20);
    doc = doc.substr(0, doc.rfind("</entry>") + 9) + "</catalogue>";
    EngineReader reader;
    for (auto _ : state)
        if (!reader.read(doc, static_cast<size_t>(state.range(0))))
            state.SkipWithError("the engine refused the document");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

// Functions, loops, conditions, calls and string and number literals.
const std::string& scriptText() {
    static const std::string text = [] {
        std::string out;
        for (unsigned i = 0; out.size() < 200u * 1024; ++i) {
            const std::string n = std::to_string(i);
            out += "function f" + n + "(a, b) {\n  var total = 0, i;\n" +
                   "  for (i = 0; i < a; i++) {\n    if (i % 3 == 1) continue;\n" +
                   "    total += b * i - 0x1F + 1.5e2;\n  }\n" +
                   "  while (total > 100) total = total / 2;\n" + "  document.write('entry " + n +
                   ": ' + total + \"\\n\");\n" + "  return total;\n}\nresult" + n + " = f" + n +
                   "(" + n + ", 2);\n";
        }
        return out;
    }();
    return text;
}

void engineCompile(benchmark::State& state) {
    for (auto _ : state) {
        // The library reads the UTF-8 bytes itself; the engine's text is
        // converted in the timed part too.
        WideString text;
        text.fromUtf8(scriptText());
        ScriptCode* unit = new ScriptCode;
        unit->addRef();
        ScriptCompileResult result;
        if (!compileScriptText(text, *unit, result))
            state.SkipWithError("the engine refused the script");
        benchmark::DoNotOptimize(unit->codeLength());
        unit->release();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * scriptText().size()));
}

#ifdef PWG_HAVE_DUKTAPE
void duktapeCompile(benchmark::State& state) {
    const std::string& text = scriptText();
    duk_context* context = duk_create_heap_default();
    for (auto _ : state) {
        if (duk_pcompile_lstring(context, 0, text.data(), text.size()) != 0)
            state.SkipWithError("the library refused the script");
        duk_pop(context);
    }
    duk_destroy_heap(context);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(duktapeCompile)->Unit(benchmark::kMillisecond);
#endif

// The stored form of the compiled script, loaded whole or a byte at a time.
void storedUnitLoad(benchmark::State& state) {
    static const std::vector<uint8_t> bytes = [] {
        WideString text;
        text.fromUtf8(scriptText() + "end = 1;");
        ScriptCode unit;
        ScriptCompileResult result;
        compileScriptText(text, unit, result);
        return scriptfixture::writeStoredUnit(scriptfixture::storedFormOf(unit));
    }();
    const auto piece = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        ScriptCode* unit = new ScriptCode;
        unit->addRef();
        ScriptCodeLoader loader;
        ScriptStatus status = kScriptOk;
        for (uint32_t at = 0; status == kScriptOk && at < bytes.size(); at += piece)
            status =
                loader.feed(*unit, bytes.data() + at,
                            std::min<uint32_t>(piece, static_cast<uint32_t>(bytes.size()) - at),
                            kCodePageUtf16, static_cast<int64_t>(bytes.size()));
        if (status != kScriptOk || !loader.isComplete())
            state.SkipWithError("the loader refused the unit");
        unit->release();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(engineXml)->Unit(benchmark::kMillisecond);
BENCHMARK(expatXml)->Unit(benchmark::kMillisecond);
BENCHMARK(engineXmlBytes)->Arg(1u << 20)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(engineCompile)->Unit(benchmark::kMillisecond);
BENCHMARK(storedUnitLoad)->Arg(1u << 30)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    using benchsupport::Comparison;
    using benchsupport::Goal;
    std::vector<Comparison> comparisons = {
        {"XML reader MB/s, engine / Expat", "engineXml", "expatXml", Comparison::kSpeed,
         Goal::atLeast(1.0)},
        {"XML reader, 1-byte pieces / whole", "engineXmlBytes/1", "engineXmlBytes/1048576",
         Comparison::kTime, Goal::reported()},
        {"unit loader, 1-byte pieces / whole", "storedUnitLoad/1", "storedUnitLoad/1073741824",
         Comparison::kTime, Goal::reported()},
    };
#ifdef PWG_HAVE_DUKTAPE
    comparisons.emplace_back("compiler KB/s, engine / duktape", "engineCompile", "duktapeCompile",
                             Comparison::kSpeed, Goal::atLeast(1.0));
#endif
    return benchsupport::runPairs(argc, argv, comparisons);
}
