/*
 * Turns a script page into a readable source and answers for it afterwards. openScriptPage
 * compiles the page's text, binds a host to the session found under the address, and starts the
 * run. A redirect back to the same page resets the host and repeats binding and run, while a
 * redirect to another page ends without a source. Otherwise the host is handed to a chunk source,
 * which serves as the book of a ScriptOutputSource, and questions about resources, records and
 * indexes go on to the page's own source.
 */
#include "bookengine/content/ScriptOutputSource.h"

#include "bookengine/base/RefPtr.h"
#include "bookengine/markup/ChunkBookSource.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/reader/BookSource.h"
#include "bookengine/script/PageScriptScanner.h"
#include "bookengine/script/ScriptHostObject.h"

#include <algorithm>
#include <new>
#include <vector>

// A null page is accepted: the forwarding methods then answer false, null or 0. With a page, the
// reference added here is the one the destructor gives back.
ScriptOutputSource::ScriptOutputSource(ContentSource* page, std::unique_ptr<ChunkBookSource> output)
    : m_page(page), m_output(std::move(output)) {
    if (m_page)
        m_page->addRef();
}

ScriptOutputSource::~ScriptOutputSource() {
    // Members are destroyed after the destructor's body has run, so without this explicit reset
    // the output would still exist when the page is released.
    m_output.reset();
    if (m_page)
        m_page->release();
}

// Changes the address of this source alone; the page's own source is not told.
void ScriptOutputSource::setAddress(const OebUrl& url) {
    ContentSource::setAddress(url);
}

bool ScriptOutputSource::title(WideString& out) {
    return m_page && m_page->title(out);
}

bool ScriptOutputSource::hasData() {
    return m_page && m_page->hasData();
}

BookResource* ScriptOutputSource::openResource(const WideString& name) {
    return m_page ? m_page->openResource(name) : nullptr;
}

BookResource* ScriptOutputSource::openRecord(int32_t n) {
    return m_page ? m_page->openRecord(n) : nullptr;
}

bool ScriptOutputSource::findTarget(const WideString& text, BookLocation* out) {
    return m_page && m_page->findTarget(text, out);
}

// The output stays owned here, so the pointer is good for no longer than this source lives.
BookSource* ScriptOutputSource::book() {
    return m_output.get();
}

MarkupTokenizer* ScriptOutputSource::createTokenizer(int32_t mode) {
    auto* tokenizer = new (std::nothrow) HtmlTokenizer();
    if (tokenizer) {
        // Pages that scripts write want no INLINE on their tables.
        tokenizer->setTablesNeedInline(false);
        tokenizer->open(m_output.get(), mode);
    }
    return tokenizer;
}

bool ScriptOutputSource::hasIndex(uint32_t kind) {
    return m_page && m_page->hasIndex(kind);
}

int32_t ScriptOutputSource::sourceClass() {
    return m_page ? m_page->sourceClass() : 0;
}

IndexTable* ScriptOutputSource::openSpecialIndex(uint32_t kind, uint16_t* recordNumber) {
    return m_page ? m_page->openSpecialIndex(kind, recordNumber) : nullptr;
}

IndexTable* ScriptOutputSource::openIndexAt(uint32_t recordNumber) {
    return m_page ? m_page->openIndexAt(recordNumber) : nullptr;
}

IndexTable* ScriptOutputSource::openNamedIndex(const WideString& name, uint32_t mode) {
    return m_page ? m_page->openNamedIndex(name, mode) : nullptr;
}

namespace {

// The 16-bit text of a range of a book.
bool readTextRange(BookSource& book, int32_t start, int32_t end, WideString& out) {
    // Positions and 16-bit units are counted apart, so runStart turns a distance in positions into
    // an offset in units. An empty range succeeds with nothing appended, and a failure can leave
    // the text of earlier chunks in out.
    int32_t position = start;
    while (position < end) {
        TextChunk chunk;
        if (!book.textChunkAt(position, &chunk, 0, 0))
            return false;
        const int64_t chunkEnd = static_cast<int64_t>(chunk.start) + chunk.textUnits;
        const int32_t before = book.runStart(chunk.start, position, 0);
        // The test that position lies inside the chunk also guarantees progress: chunkEnd is then
        // beyond position, so each pass moves forward and the loop ends.
        bool ok = chunk.text && position >= chunk.start && position < chunkEnd && before >= 0 &&
                  static_cast<uint32_t>(before) <= chunk.length;
        if (ok) {
            // For a chunk at 100 with 50 positions and 50 units, a range from 110 to 130 has
            // before = 10, which leaves 40 units; end lies inside the chunk, so n is cut to the 20
            // units up to it.
            uint32_t n = chunk.length - static_cast<uint32_t>(before);
            if (end < chunkEnd)
                n = std::min<uint32_t>(
                    n, static_cast<uint32_t>(std::max(0, book.runStart(position, end, 0))));
            ok = out.append(chunk.text + before, n);
        }
        // Released before ok is tested, so that a failed check or append gives the chunk back too.
        book.releaseTextChunk(chunk.number);
        if (!ok)
            return false;
        position = static_cast<int32_t>(std::min<int64_t>(chunkEnd, end));
    }
    return true;
}

// The page's script into code: a page or plain script through the
// preprocessor and compiler, a stored unit (it starts with a 0 unit, the
// high half of its version) through the loader.
ScriptStatus compilePage(BookSource& book, const BookLocation& target, ScriptCode& code,
                         ScriptErrorInfo& error) {
    ScriptTextRange range;
    range.kind = target.values[0];
    range.start = target.position;
    // A negative length means up to the end of the book and is passed on as -1; position 500 with
    // length 40 gives the end 540.
    range.end = target.values[3] < 0 ? -1 : target.position + target.values[3];
    if (range.kind == 3) {
        WideString text;
        const int32_t end = range.end < 0 ? book.textLength() : range.end;
        // One position is enough to tell a stored unit from plain script, so the whole range is
        // read only once the first unit proves to be 0. An empty range falls through to the
        // compiler.
        if (!readTextRange(book, range.start, std::min(end, range.start + 1), text))
            return error.status = kScriptCannotLoad;
        if (!text.isEmpty() && text.data()[0] == 0) {
            text.clear();
            if (!readTextRange(book, range.start, end, text))
                return error.status = kScriptCannotLoad;
            std::vector<uint8_t> bytes;
            bytes.reserve(text.length() * 2u);
            // Each unit gives its low byte first: 0x1234 becomes 0x34, 0x12.
            for (uint32_t i = 0; i < text.length(); ++i) {
                bytes.push_back(static_cast<uint8_t>(text.data()[i] & 0xFF));
                bytes.push_back(static_cast<uint8_t>(text.data()[i] >> 8));
            }
            return loadScriptResource(bytes.data(), static_cast<uint32_t>(bytes.size()), code,
                                      error);
        }
    }
    return compileScriptRange(range, &book, code, error);
}

// The address written out with query and fragment, cut at its first "?".
bool pageOf(const OebUrl& url, WideString& out) {
    // With the query cut off, "p?a=1" and "p?a=2" both give "p", which is how openScriptPage
    // recognises a redirect to the same page.
    WideString text;
    if (!OebUrl::formatWithFragment(text, url))
        return false;
    text.substring(out, 0, text.indexOf('?', 0));
    return true;
}

// Binds the host to the page under the address, with the address's
// session.
bool bindToSession(ScriptHostObject& host, ScriptFrameState& frames, const WideString& pageUrl,
                   ContentSource* source) {
    ScriptValue session;
    ScriptStatus status = frames.sessionFor(pageUrl, session);
    if (status == kScriptOk)
        status = host.bindPage(session, pageUrl, source);
    // Reached on failure as well, so the session value is given back whether or not the host was
    // bound.
    frames.valueStore()->release(session);
    return status == kScriptOk;
}

} // namespace

ContentSource* openScriptPage(OebUrl& address, ContentSource* source, const BookLocation& target,
                              ScriptFrameState& frames, ScriptPageResult* result) {
    ScriptPageResult local;
    ScriptPageResult& outcome = result ? *result : local;
    outcome = ScriptPageResult();
    BookSource* book = source ? source->book() : nullptr;
    if (!frames.valueStore() || !frames.platform() || !book)
        return nullptr;
    WideString pageUrl;
    if (!OebUrl::format(pageUrl, address, true))
        return nullptr;

    RefPtr<ScriptCode> code(new (std::nothrow) ScriptCode());
    auto* host = new (std::nothrow) ScriptHostObject(frames.valueStore(), frames.platform());
    // Either allocation may have failed alone. The host has no owner yet, so it is deleted by
    // hand; the code is freed by its RefPtr.
    if (!code || !host) {
        delete host;
        return nullptr;
    }
    // From here each early return frees the host, until release() passes it to the output.
    std::unique_ptr<ScriptEventSink> owner(host);
    ScriptErrorInfo error;
    const ScriptStatus compiled = compilePage(*book, target, *code, error);
    if (compiled == kScriptOk)
        host->setScriptCode(code.get());
    // Done even when the compile failed, since the same host then carries the error report as the
    // page's text.
    if (!bindToSession(*host, frames, pageUrl, source))
        return nullptr;
    if (compiled != kScriptOk) {
        // A page that does not compile shows why.
        outcome.status = compiled;
        host->appendErrorReport(error);
    } else {
        // A page that ended or redirected itself answers 0 (the host's run
        // status is 0 then), a failed run its status.
        outcome.status = host->startRun();
        // The first run is not counted: eight same-page redirects each start another run, and the
        // ninth, met with reruns at 8, gives null with redirected still false.
        for (int32_t reruns = 0;; ++reruns) {
            if (host->running() || host->runState() != kPageRedirected)
                break;
            OebUrl redirect;
            WideString from;
            WideString to;
            if (!OebUrl::resolve(address, redirect, host->redirectTarget()) ||
                !pageOf(address, from) || !pageOf(redirect, to))
                return nullptr;
            // Written before the pages are compared, so the caller's address has changed even when
            // a later step of a rerun fails.
            address = redirect;
            if (from.compare(to) != 0) {
                outcome.redirected = true;
                return nullptr;
            }
            // The same page with another query runs again, a few times.
            if (reruns >= kMaxSamePageReruns || !OebUrl::format(pageUrl, address, true))
                return nullptr;
            // The query is part of pageUrl, so after the reset the session has to be looked up
            // again under the new address.
            host->resetPage();
            if (!bindToSession(*host, frames, pageUrl, source))
                return nullptr;
            outcome.status = host->startRun();
        }
    }

    std::unique_ptr<ChunkBookSource> output(new (std::nothrow) ChunkBookSource());
    if (!output)
        return nullptr;
    // False when the run has only paused, which tells the output that the host still has text to
    // give.
    const bool finished = !host->running();
    output->setUp(owner.release(), book, finished);
    return new (std::nothrow) ScriptOutputSource(source, std::move(output));
}
