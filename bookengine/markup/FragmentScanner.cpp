#include "bookengine/markup/FragmentScanner.h"

#include "bookengine/base/CharProperties.h"
#include "bookengine/markup/ElementStyle.h"
#include "bookengine/markup/FragmentAutomaton.h"
#include "bookengine/markup/HtmlNames.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/markup/TextGaps.h"
#include "bookengine/markup/TextTokenizer.h"
#include "bookengine/markup/TokenText.h"
#include "bookengine/reader/BookSource.h"

#include <algorithm>
#include <new>

namespace {

// A token of the matchers has no budget: it is as long as the text makes it.
constexpr int32_t kNoBudget = INT32_MAX;

// The elements whose content shows no text.
bool isPassedOver(uint32_t id) {
    switch (id) {
    case kHtmlScript:
    case kHtmlReference:
    case kHtmlMetadata:
    case kHtmlGuide:
    case kHtmlMap:
    case kHtmlButton:
    case kHtmlSelect:
    case kHtmlTextarea:
    case kHtmlLabel:
    case kHtmlStyle:
    case kHtmlDcTitle:
    case kHtmlVideo:
    case kHtmlAudio:
        return true;
    default:
        return false;
    }
}

// The passed-over elements whose content is raw text: only their end tag
// ends it (a "<" in a script is no tag).
bool isRawText(uint32_t id) {
    return id == kHtmlScript || id == kHtmlStyle;
}

// Where resynchronising the lexer from a start lands, for starts that step
// back. The walk from a start reads units until the end of the text, a ">"
// (landing after it), a "<" (landing at the first whitespace met, else at
// it), or the lookahead past a whitespace (landing at the whitespace). A walk
// from further back meets the same units once it reaches the previous
// start's first unit, so what was read from there on is kept: each start
// reads only the units before the previous one, and the text after them is
// read once however far the starts step back.
class BoundaryFinder {
public:
    explicit BoundaryFinder(Lexer& lexer) : m_lexer(lexer) {}

    // Whether resynchronising from the start lands at or before the limit;
    // then at is where. The lexer's input is left anywhere.
    bool landsBy(int32_t start, int32_t limit, int32_t* at);

private:
    enum Stop { kNoStop, kTextEnd, kTagEnd, kTagStart };

    // What a walk read: its units counted from its start.
    struct Walk {
        uint32_t read = 0; // units read
        bool hasFirst = false;
        Lexer::InputMark first; // its first unit
        bool hasSpace = false;
        uint32_t spaceRead = 0;
        int32_t space = 0;
        Stop stop = kNoStop;
        uint32_t stopRead = 0;
        int32_t stopAt = 0; // where the walk lands at its stop
    };

    // Reads the unit at the lexer's input into the walk.
    void step(Walk& walk);
    // Reads units into the walk as step does, up to room of them (at least
    // one): the run of those that neither stop the walk nor are its first
    // whitespace at once, else the one unit. Gives the units read.
    uint32_t advance(Walk& walk, uint32_t room);
    // How many units may be read before the lexer's input reaches the
    // first unit of the walk (when it lies ahead in the current chunk).
    uint32_t roomBefore(const Walk& walk) const;
    bool atFirstOf(const Walk& walk);
    // 1 lands (at set), 0 lands beyond the limit, -1 needs more units.
    // Where the units not read yet begin is looked up only with
    // checkHorizon (a text position costs a walk through its chunk).
    int decide(int32_t limit, int32_t* at, bool checkHorizon) const;

    Lexer& m_lexer;
    bool m_started = false;
    Walk m_walk;                // from the current start
    Lexer::InputMark m_horizon; // the first unit not read
};

void BoundaryFinder::step(Walk& walk) {
    const int32_t c = m_lexer.peekChar();
    if (c >= 0 && walk.read == 0) {
        walk.first = m_lexer.inputMark();
        walk.hasFirst = true;
    }
    if (c < 0 || c == '<') {
        walk.stop = c < 0 ? kTextEnd : kTagStart;
        walk.stopRead = walk.read;
        walk.stopAt = m_lexer.currentPosition();
        return;
    }
    if (c == '>') {
        m_lexer.skipChar();
        walk.stop = kTagEnd;
        walk.stopRead = walk.read;
        walk.stopAt = m_lexer.currentPosition();
        return;
    }
    if (!walk.hasSpace && Lexer::isResyncSpace(c)) {
        walk.hasSpace = true;
        walk.spaceRead = walk.read;
        walk.space = m_lexer.currentPosition();
    }
    m_lexer.skipChar();
    ++walk.read;
}

uint32_t BoundaryFinder::advance(Walk& walk, uint32_t room) {
    uint32_t available = 0;
    const char16_t* text = m_lexer.peekChunk(&available);
    const uint32_t most = text && available < room ? available : room;
    uint32_t n = 0;
    if (text && walk.hasSpace) {
        while (n < most && text[n] != u'<' && text[n] != u'>')
            ++n;
    } else if (text) {
        while (n < most && text[n] != u'<' && text[n] != u'>' && !Lexer::isResyncSpace(text[n]))
            ++n;
    }
    if (n == 0) {
        step(walk);
        return 1;
    }
    if (walk.read == 0) {
        walk.first = m_lexer.inputMark();
        walk.hasFirst = true;
    }
    m_lexer.skipInChunk(n);
    walk.read += n;
    return n;
}

uint32_t BoundaryFinder::roomBefore(const Walk& walk) const {
    const Lexer::InputMark mark = m_lexer.inputMark();
    if (walk.hasFirst && walk.first.inChunk && mark.inChunk && mark.start == walk.first.start &&
        mark.index < walk.first.index)
        return walk.first.index - mark.index;
    return UINT32_MAX;
}

bool BoundaryFinder::atFirstOf(const Walk& walk) {
    if (!walk.hasFirst || m_lexer.peekChar() < 0)
        return false;
    const Lexer::InputMark mark = m_lexer.inputMark();
    return mark.inChunk && mark.start == walk.first.start && mark.index == walk.first.index;
}

int BoundaryFinder::decide(int32_t limit, int32_t* at, bool checkHorizon) const {
    const Walk& w = m_walk;
    if (w.hasSpace) {
        // Every landing lies at or after the whitespace.
        if (w.space > limit)
            return 0;
        const uint32_t lookahead =
            w.spaceRead + 1 > Lexer::kResyncLookahead ? w.spaceRead + 1 : Lexer::kResyncLookahead;
        if (w.stop != kNoStop && w.stopRead <= lookahead)
            *at = w.stop == kTagStart ? w.space : w.stopAt;
        else if (w.stop != kNoStop || w.read > lookahead)
            *at = w.space;
        else
            return -1;
    } else if (w.stop != kNoStop) {
        *at = w.stopAt;
    } else {
        // Every landing lies at or after the units not read yet.
        return checkHorizon && m_lexer.positionOf(m_horizon) > limit ? 0 : -1;
    }
    return *at <= limit ? 1 : 0;
}

bool BoundaryFinder::landsBy(int32_t start, int32_t limit, int32_t* at) {
    const int32_t from = start > 0 ? start - 1 : 0;
    m_lexer.setInputPosition(from);
    if (!m_started) {
        m_started = true;
        m_walk = Walk();
        m_horizon = m_lexer.inputMark();
    } else {
        // The units before the previous start, then what it read.
        Walk before;
        while (before.stop == kNoStop && !atFirstOf(m_walk))
            advance(before, roomBefore(m_walk));
        if (before.stop != kNoStop) {
            m_walk = before;
        } else {
            Walk& w = m_walk;
            if (before.hasSpace) {
                w.hasSpace = true;
                w.spaceRead = before.spaceRead;
                w.space = before.space;
            } else {
                w.spaceRead += before.read;
            }
            w.stopRead += before.read;
            w.read += before.read;
            if (before.hasFirst) {
                w.first = before.first;
                w.hasFirst = true;
            }
        }
    }
    bool positioned = false;
    for (uint32_t steps = 0;;) {
        const int decision = decide(limit, at, steps % 64 == 0);
        if (decision >= 0)
            return decision == 1;
        if (!positioned) {
            m_lexer.setInputPosition(m_lexer.positionOf(m_horizon));
            positioned = true;
        }
        // As many units as leave the decision as it is: up to the next
        // look at the horizon, or past the lookahead after a whitespace.
        uint32_t room = 64 - steps % 64;
        if (m_walk.hasSpace) {
            const uint32_t lookahead = m_walk.spaceRead + 1 > Lexer::kResyncLookahead
                                           ? m_walk.spaceRead + 1
                                           : Lexer::kResyncLookahead;
            room = lookahead + 1 - m_walk.read;
        }
        steps += advance(m_walk, room);
        m_horizon = m_lexer.inputMark();
    }
}

} // namespace

FragmentMatcher::~FragmentMatcher() = default;

// ---------------------------------------------------------------------------
// Plain text

PlainFragmentMatcher::PlainFragmentMatcher(BookSource* source, TextGaps* gaps)
    : FragmentMatcher(gaps) {
    m_lexer.setTables(plainTextAutomaton());
    m_lexer.attach(source, 0);
}

bool PlainFragmentMatcher::atEnd() {
    return !m_lexer.inputAvailable();
}

bool PlainFragmentMatcher::atStart() {
    return m_lexer.currentPosition() <= 0;
}

bool PlainFragmentMatcher::seek(int32_t position) {
    m_lexer.clearPending();
    if (position <= 0) {
        m_lexer.setInputPosition(0);
        return m_lexer.inputAvailable();
    }
    m_lexer.setInputPosition(position - 1);
    uint16_t code = 0;
    const int32_t result = m_lexer.nextToken(&code, kNoBudget);
    if (result == Lexer::kEndOfInput || result == Lexer::kOutOfMemory)
        return false;
    // A word or whitespace read from the character before the position is
    // consumed; anything else (a control character) is read again.
    if (result != Lexer::kToken)
        m_lexer.setInputPosition(position - 1);
    m_lexer.clearPending();
    return true;
}

bool PlainFragmentMatcher::seekMeetsGap(int32_t position, int32_t* landing, int32_t* gapStart) {
    int32_t first = 0;
    if (!m_gaps || position <= 1 || !m_gaps->textGapAt(position - 1, &first))
        return false;
    *landing = position - 1;
    *gapStart = first > 1 ? first : 1;
    return true;
}

int32_t PlainFragmentMatcher::nextItem(WideString& text) {
    uint16_t code = 0;
    const int32_t result = m_lexer.nextToken(&code, kNoBudget);
    if (result == Lexer::kEndOfInput || result == Lexer::kOutOfMemory)
        return kEnd;
    if (result == Lexer::kNoToken) {
        m_lexer.skipChar(); // a control character
        return kNothing;
    }
    switch (code) {
    case kPlainSpaces:
    case kPlainTabs:
    case kPlainLineEnd:
        return kSeparator;
    case kPlainWord:
        return readTokenText(m_lexer, text, false, false, false) ? kText : kError;
    default:
        return kNothing;
    }
}

// ---------------------------------------------------------------------------
// HTML

HtmlFragmentMatcher::HtmlFragmentMatcher(BookSource* source, TextGaps* gaps)
    : FragmentMatcher(gaps) {
    m_lexer.setTables(fragmentAutomaton());
    m_lexer.attach(source, 0);
    findBodyStart(source);
    m_lexer.setInputPosition(m_bodyStart);
}

// A tokenizer reads from the start until the BODY start tag; text and tags
// count, but for whitespace, REFERENCE and GUIDE tags and what METADATA
// holds, which may come in any number before the body.
void HtmlFragmentMatcher::findBodyStart(BookSource* source) {
    m_bodyStart = 0;
    if (!source)
        return;
    HtmlTokenizer tokenizer;
    tokenizer.open(source, 0);
    tokenizer.seek(0, false);
    bool inMetadata = false;
    for (uint32_t counted = 0; counted < kBodySearchTokens;) {
        const int32_t kind = tokenizer.nextToken();
        if (kind == kHtmlTokenEnd)
            break;
        if (kind == kHtmlTokenNone || kind == kHtmlTokenSpace)
            continue;
        if (kind != kHtmlTokenTag) {
            if (!inMetadata)
                ++counted;
            continue;
        }
        bool endTag = false;
        const uint32_t id = tokenizer.tagKind(&endTag, nullptr);
        if (id == kHtmlBody && !endTag) {
            int32_t position = 0;
            if (tokenizer.sourcePosition(&position) && position > 0)
                m_bodyStart = position;
            break;
        }
        if (id == kHtmlMetadata) {
            inMetadata = !endTag;
            continue;
        }
        if (!inMetadata && id != kHtmlReference && id != kHtmlGuide)
            ++counted;
    }
}

bool HtmlFragmentMatcher::atEnd() {
    return !m_lexer.inputAvailable();
}

bool HtmlFragmentMatcher::atStart() {
    return m_lexer.currentPosition() <= m_bodyStart;
}

void HtmlFragmentMatcher::resetTags() {
    m_tagId = 0;
    m_endTag = false;
    m_skipped = 0;
    m_skipDepth = 0;
    m_lexer.clearPending();
    m_lexer.selectMode(kFragmentContentMode);
}

// The search steps of a position are position - kSeekStep, - 2 kSeekStep...
// down to the body start. A position a multiple of kSeekStep before the last
// reading's has those same steps; the ones after the reading's landing start
// were turned down for the reading's (greater) position, so for this one too,
// and that start is taken when its boundary lies at or before the position.
bool HtmlFragmentMatcher::readingAnswers(int32_t position) const {
    const Reading& r = m_reading;
    return r.valid && position < r.position && (r.position - position) % kSeekStep == 0 &&
           r.boundary <= position &&
           (r.searchStart == m_bodyStart || position - kSeekStep >= r.searchStart);
}

bool HtmlFragmentMatcher::seekFromReading(int32_t position, bool& result) {
    if (!readingAnswers(position))
        return false;
    const Reading& r = m_reading;
    for (const int32_t start : r.textStarts) {
        if (start >= position) {
            m_lexer.setInputPosition(start);
            result = true;
            return true;
        }
    }
    // No text after a separator from the position on: the text ended.
    m_lexer.setInputPosition(r.stoppedAt);
    result = false;
    return true;
}

bool HtmlFragmentMatcher::seek(int32_t position) {
    resetTags();
    if (position <= m_bodyStart) {
        m_lexer.setInputPosition(m_bodyStart);
        return m_lexer.inputAvailable();
    }
    bool result = false;
    if (seekFromReading(position, result))
        return result;
    // A boundary before the position: stepping back while the one found
    // lies beyond it. From the body start (itself a boundary) it cannot.
    BoundaryFinder boundary(m_lexer);
    int32_t from = position - kSeekStep > m_bodyStart ? position - kSeekStep : m_bodyStart;
    for (;;) {
        int32_t at = from;
        if (from == m_bodyStart || boundary.landsBy(from, position, &at)) {
            m_lexer.setInputPosition(at);
            m_reading.boundary = at;
            break;
        }
        from = from - kSeekStep > m_bodyStart ? from - kSeekStep : m_bodyStart;
    }
    Reading& reading = m_reading;
    reading.valid = true;
    reading.position = position;
    reading.searchStart = from;
    reading.textStarts.clear();
    bool afterSeparator = m_lexer.currentPosition() <= m_bodyStart;
    for (;;) {
        // Only a text after a separator needs its start as a position.
        const Lexer::InputMark mark = m_lexer.inputMark();
        WideString text;
        const int32_t item = nextItem(text);
        if (item == kEnd || item == kError) {
            // An error may be memory running out: not kept.
            reading.valid = item == kEnd;
            reading.stoppedAt = m_lexer.currentPosition();
            return false;
        }
        if (item == kSeparator) {
            afterSeparator = true;
        } else if (item == kText) {
            if (afterSeparator) {
                const int32_t at = m_lexer.positionOf(mark);
                reading.textStarts.push_back(at);
                if (at >= position) {
                    resetTags();
                    m_lexer.setInputPosition(at);
                    return true;
                }
            }
            afterSeparator = false;
        }
    }
}

// The search's first start, kSeekStep before the position, reads from the
// unit before it: in a gap it stops there at once and lands there, and the
// reading from there ends at once too. Past the body start only, and where
// the last reading does not answer instead.
bool HtmlFragmentMatcher::seekMeetsGap(int32_t position, int32_t* landing, int32_t* gapStart) {
    if (!m_gaps || position - kSeekStep <= m_bodyStart || readingAnswers(position))
        return false;
    const int32_t at = position - kSeekStep - 1;
    int32_t first = 0;
    if (!m_gaps->textGapAt(at, &first))
        return false;
    *landing = at;
    *gapStart = first > m_bodyStart ? first : m_bodyStart + 1;
    return at >= *gapStart;
}

// Such a seek's reading: nothing found from the landing on. A reading of a
// seek in a gap never answers for a position before it (its search began
// kSeekStep before its own position).
void HtmlFragmentMatcher::noteGapSeek(int32_t position) {
    resetTags();
    const int32_t at = position - kSeekStep - 1;
    m_lexer.setInputPosition(at);
    m_reading.valid = true;
    m_reading.position = position;
    m_reading.searchStart = position - kSeekStep;
    m_reading.boundary = at;
    m_reading.textStarts.clear();
    m_reading.stoppedAt = at;
}

void HtmlFragmentMatcher::trackSkipped(uint32_t tag, bool endTag) {
    if (m_skipped != 0 && tag == m_skipped) {
        if (!endTag)
            ++m_skipDepth;
        else if (m_skipDepth == 0)
            m_skipped = 0;
        else
            --m_skipDepth;
    } else if (!endTag) {
        m_skipped = tag;
        m_skipDepth = 0;
    }
}

int32_t HtmlFragmentMatcher::nextItem(WideString& text) {
    uint16_t code = 0;
    const int32_t result = m_lexer.nextToken(&code, kNoBudget);
    if (result == Lexer::kEndOfInput || result == Lexer::kOutOfMemory)
        return kEnd;
    if (result == Lexer::kNoToken)
        return kError;
    if (!m_lexer.lastTokenFinal())
        return kNothing;
    int32_t item = kNothing;
    switch (code) {
    case kFragmentTagOpen:
    case kFragmentEndTagOpen:
        m_tagId = 0;
        m_endTag = code == kFragmentEndTagOpen;
        break;
    case kFragmentName:
        m_tagId = lookupCollected(m_lexer, htmlNameTree());
        // In raw text only the element's own end tag counts.
        if (isRawText(m_skipped) && (!m_endTag || m_tagId != m_skipped))
            m_lexer.selectMode(kFragmentRawMode);
        break;
    case kFragmentTagEnd:
    case kFragmentEmptyTagEnd:
        if (code == kFragmentTagEnd && isPassedOver(m_tagId))
            trackSkipped(m_tagId, m_endTag);
        if (isRawText(m_skipped))
            m_lexer.selectMode(kFragmentRawMode);
        if (isTagName(m_tagId) && tagBreaksFlow(m_tagId))
            item = kSeparator;
        m_tagId = 0;
        break;
    case kFragmentReference: {
        text.setEmpty();
        const int32_t kind = readCharacterReference(m_lexer, text, false);
        if (kind == kHtmlTokenEnd)
            return kError;
        if (!text.isEmpty())
            item = text.length() == 1 && charClass(text.data()[0]) == kCharClassSpace ? kSeparator
                                                                                      : kText;
        break;
    }
    case kFragmentWord:
        if (!readTokenText(m_lexer, text, false, false, false))
            return kError;
        item = kText;
        break;
    case kFragmentSpace:
        item = kSeparator;
        break;
    default:
        break;
    }
    return m_skipped != 0 ? kNothing : item;
}

// ---------------------------------------------------------------------------
// The scanner

FragmentScanner::FragmentScanner(BookSource* source, TextGaps* gaps) : m_fragments(4) {
    if (!source)
        return;
    const int32_t length = source->textLength();
    m_end = length > 0 ? length : 0;
    const int32_t kind = source->textKind();
    if (kind == 1)
        m_matcher.reset(new (std::nothrow) PlainFragmentMatcher(source, gaps));
    else if (kind == 2)
        m_matcher.reset(new (std::nothrow) HtmlFragmentMatcher(source, gaps));
    seek(0);
}

FragmentScanner::~FragmentScanner() {
    // The fragments' texts share the matcher's chunks: they go first.
    m_fragments.freeBlocks();
    m_text.clear();
}

void FragmentScanner::seek(int32_t position) {
    m_collecting = false;
    m_fragments.clear();
    m_fragments.reserve(kBatchRoom);
    if (!m_matcher) {
        m_moreInput = false;
        m_atEnd = m_atStart = true;
        return;
    }
    if (position < 0)
        position = 0;
    if (position > m_end)
        position = m_end;
    m_moreInput = m_matcher->seek(position);
    m_atStart = m_matcher->atStart();
    m_atEnd = !m_moreInput || m_matcher->atEnd();
    m_batchStart = m_limit = m_matcher->currentPosition();
}

uint32_t FragmentScanner::count() {
    collect(UINT32_MAX);
    return m_fragments.count();
}

bool FragmentScanner::hasFragment(uint32_t index) {
    collect(index < UINT32_MAX ? index + 1 : index);
    return index < m_fragments.count();
}

bool FragmentScanner::atEnd() {
    collect(UINT32_MAX);
    return m_atEnd;
}

// The rest of the batch is read first: the next one begins where it ends.
bool FragmentScanner::nextBatch() {
    if (!m_matcher)
        return false;
    collect(UINT32_MAX);
    if (m_atEnd)
        return false;
    m_fragments.clear();
    do {
        m_batchStart = m_matcher->currentPosition();
        const int64_t limit = static_cast<int64_t>(m_batchStart) + kBatchSpan;
        m_limit = limit > INT32_MAX ? INT32_MAX : static_cast<int32_t>(limit);
        openBatch();
        collect(1);
    } while (m_fragments.count() == 0 && !m_atEnd);
    return true;
}

// The batch's fragments not read yet are not needed: the batch before it
// ends where it begins.
bool FragmentScanner::previousBatch() {
    if (m_atStart || !m_matcher)
        return false;
    m_collecting = false;
    m_fragments.clear();
    for (;;) {
        const bool fromTextStart = stepBack();
        if (collectBatch() || m_atStart)
            break;
        // Nothing from the text's start up to the batch (where reading from
        // the start stands past the body start, the text there giving none):
        // stepping back again would read the same.
        if (fromTextStart) {
            m_atStart = true;
            break;
        }
        countOutGapSteps();
    }
    return true;
}

// After a step back that found nothing: the steps that follow while each
// seeks only in a gap land the same distance further back each and find
// nothing, so all but the last of them are counted out; the last is made as
// ever, from the state the ones before it would have left.
void FragmentScanner::countOutGapSteps() {
    const int32_t start = m_batchStart;
    int32_t landing = 0;
    int32_t gapStart = 0;
    if (start < kBatchSpan + 1 || !m_matcher->seekMeetsGap(start - kBatchSpan, &landing, &gapStart))
        return;
    // Step k begins at start - k * step. It meets the gap while its landing
    // lies at or after the gap's start and it seeks kBatchSpan back (its
    // start lies past kBatchSpan).
    const int64_t step = static_cast<int64_t>(start) - landing;
    const int64_t last = std::min((static_cast<int64_t>(landing) - gapStart) / step,
                                  (static_cast<int64_t>(start) - kBatchSpan - 1) / step);
    if (last < 1)
        return;
    const int64_t next = start - last * step;
    m_matcher->noteGapSeek(static_cast<int32_t>(next + step - kBatchSpan));
    m_batchStart = static_cast<int32_t>(next);
}

// Back from the batch start to a seek position whose reading starts before
// it, 4096 positions at a time; the batch then ends at the old start. True
// when the seek was made from the text's start.
bool FragmentScanner::stepBack() {
    m_limit = m_batchStart;
    int32_t seekPosition = m_batchStart;
    for (;;) {
        seekPosition = seekPosition < kBatchSpan + 1 ? 0 : seekPosition - kBatchSpan;
        m_moreInput = m_matcher->seek(seekPosition);
        m_batchStart = m_matcher->currentPosition();
        if (m_batchStart < m_limit || seekPosition == 0)
            return seekPosition == 0;
    }
}

bool FragmentScanner::collectBatch() {
    openBatch();
    collect(UINT32_MAX);
    return m_fragments.count() > 0;
}

void FragmentScanner::openBatch() {
    m_atStart = m_matcher->atStart();
    m_atEnd = false;
    m_collecting = true;
}

void FragmentScanner::collect(uint32_t wanted) {
    while (m_collecting && m_fragments.count() < wanted) {
        const int32_t index = m_fragments.appendEmpty();
        if (index < 0) {
            m_atEnd = true;
            m_collecting = false;
            break;
        }
        if (scanFragment(m_fragments.at(static_cast<uint32_t>(index))))
            continue;
        m_fragments.removeRange(static_cast<uint32_t>(index), 1);
        if (!m_moreInput || m_matcher->atEnd())
            m_atEnd = true;
        m_collecting = false;
    }
}

// Reads items into the fragment: its text begins with the first text, which
// must start before the limit, and ends at the first separator after it
// (or at the end of the input).
bool FragmentScanner::scanFragment(TextFragment& fragment) {
    bool hasText = false;
    while (m_moreInput) {
        // Where an item starts matters only until the fragment's text does.
        const int32_t at = hasText ? 0 : m_matcher->currentPosition();
        if (!hasText && at >= m_limit)
            return false;
        m_text.clear();
        const int32_t item = m_matcher->nextItem(m_text);
        if (item == FragmentMatcher::kText) {
            if (!hasText) {
                // The first text as it stands: a word's text shares the
                // matcher's chunk. Any text after it goes into a copy.
                fragment.start = at;
                fragment.text = m_text;
                hasText = true;
            } else if (!fragment.text.append(m_text)) {
                m_moreInput = false;
                break;
            }
            fragment.end = m_matcher->currentPosition() - 1;
        } else if (item == FragmentMatcher::kSeparator) {
            if (hasText)
                return true;
        } else if (item == FragmentMatcher::kEnd || item == FragmentMatcher::kError) {
            m_moreInput = false;
        }
    }
    m_text.clear();
    return hasText;
}
