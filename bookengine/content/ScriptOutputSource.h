#pragma once
// Script pages: a page of a book whose text is a script (a "<% %>" page or
// plain script) is run in a page-script host, and what it writes is read as
// the page. The output is a chunk source that pulls the host while the
// reader wants more text, wrapped in a content source whose other questions
// (resources, records, indexes, targets) go to the book the page came from.

#include <cstdint>
#include <memory>

#include "bookengine/content/ContentSource.h"

class ChunkBookSource;
class ScriptFrameState;
struct BookLocation;

class ScriptOutputSource : public ContentSource {
public:
    // Holds one reference to the page's own source; owns the chunk source.
    ScriptOutputSource(ContentSource* page, std::unique_ptr<ChunkBookSource> output);

    void setAddress(const OebUrl& url) override;
    bool title(WideString& out) override;
    bool hasData() override;
    BookResource* openResource(const WideString& name) override;
    BookResource* openRecord(int32_t n) override;
    bool findTarget(const WideString& text, BookLocation* out) override;
    // The output.
    BookSource* book() override;
    // An HTML tokenizer on the output.
    MarkupTokenizer* createTokenizer(int32_t mode) override;
    bool hasIndex(uint32_t kind) override;
    int32_t sourceClass() override;
    IndexTable* openSpecialIndex(uint32_t kind, uint16_t* recordNumber) override;
    IndexTable* openIndexAt(uint32_t recordNumber) override;
    IndexTable* openNamedIndex(const WideString& name, uint32_t mode) override;

    ContentSource* pageSource() const { return m_page; }
    ChunkBookSource* output() const { return m_output.get(); }

protected:
    // The output (and the host it may still pull) goes first, then the
    // reference to the page's source.
    ~ScriptOutputSource() override;

private:
    ContentSource* m_page;
    std::unique_ptr<ChunkBookSource> m_output;
};

// How a script page run went, for the opener.
struct ScriptPageResult {
    // The page sent the reader elsewhere: address holds the target, and
    // nothing was made.
    bool redirected = false;
    // The status of the compile, or of the run up to its first pause (0
    // also when the page ended or redirected itself). A run that pauses and
    // fails later answers 0 here: its failure ends the page's text with the
    // report when the reader pulls that far.
    int32_t status = 0;
};

// Runs the script page that target names in source (a target of type 2, a
// "<% %>" page, or 3, plain script or a stored unit; its range is the
// target's position and length) under the address, to its first pause.
// The page's session comes from frames, by the address with its query. A
// redirect to another page gives null, result.redirected, and the target in
// address; a redirect to the same page with another query runs it again
// under that address, at most kMaxSamePageReruns times. Otherwise the
// output source (count 1): a failed compile or run ends the page's text
// with the error report. Null without a value store or platform, and when
// memory runs out.
ContentSource* openScriptPage(OebUrl& address, ContentSource* source, const BookLocation& target,
                              ScriptFrameState& frames, ScriptPageResult* result = nullptr);

// Runs of one page again under other queries before it gives no page.
constexpr int32_t kMaxSamePageReruns = 8;
