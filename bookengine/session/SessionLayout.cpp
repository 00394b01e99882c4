/*
 * Breaks a book's markup into screens of wrapped words and, on request, fills a display list and
 * paints a picture with one of them. The work is done in run(), which gathers tokens into words
 * and hands them to a Placer until one no longer fits or the text ends. Where one run ends the
 * next begins, so extendTo() runs on from the last known start, and noteLastScreenEnd() stores the
 * result in two parallel arrays: the starts and the links open there. The stored starts hold only
 * for the book, size and settings they were found with, so a change must go through
 * forgetScreens().
 */
#include "bookengine/session/SessionLayout.h"

#include "bookengine/base/LinkTarget.h"
#include "bookengine/layout/DisplayList.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/markup/HtmlNames.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/markup/LinkOfTag.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/vela/VelaBook.h"

#include <algorithm>
#include <new>

namespace {

constexpr int32_t kMaxViewSide = 8192;

uint16_t nameId(const char16_t* name) {
    uint32_t n = 0;
    while (name[n])
        ++n;
    return lookupHtmlName(name, n);
}

// Tags whose content is never shown.
bool isHiddenElement(uint32_t id) {
    static const uint16_t style = nameId(u"style");
    return id == kHtmlHead || id == kHtmlScript || id == style;
}

// Tags that end a line.
bool isBlockElement(uint32_t id) {
    // Built once, on the first call. A name that looks up to 0 is left out, so an id of 0 never
    // counts as a block tag.
    static const std::vector<uint16_t> ids = [] {
        std::vector<uint16_t> v;
        for (const char16_t* name :
             {u"p",     u"br",         u"div", u"h1",  u"h2",     u"h3",           u"h4", u"h5",
              u"h6",    u"li",         u"ul",  u"ol",  u"dl",     u"dt",           u"dd", u"tr",
              u"table", u"blockquote", u"hr",  u"pre", u"center", u"mbp:pagebreak"}) {
            if (uint16_t id = nameId(name))
                v.push_back(id);
        }
        return v;
    }();
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The placing of words during one screen's layout.
struct Placer {
    // A null list leaves out the records and drawing off leaves out the painting. Line breaks come
    // from measuring alone, so a measuring pass and a drawing pass over the same start end at the
    // same word.
    GdiWindow* window = nullptr;
    DisplayList* list = nullptr;
    bool drawing = false;
    uint32_t textColour = 0;
    uint32_t linkColour = 0;
    // A line's lower edge may touch bottom but not pass it. columnStep is the column's width plus
    // the gap, the distance from one column's left edge to the next.
    int32_t left = 0, top = 0, bottom = 0, columnWidth = 1, columnStep = 1, columns = 1;
    int32_t lineHeight = 1, spaceWidth = 0;
    int32_t column = 0, x = 0, y = 0;
    int32_t wordsOnLine = 0, wordsOnScreen = 0;
    bool linkOpen = false;
    // A block ended the line: the next word begins a new one (so a screen
    // never ends on markup alone).
    bool lineBreakPending = false;

    int32_t columnLeft() const { return left + column * columnStep; }
    void lineRecord(uint32_t position, uint8_t flags) {
        if (!list)
            return;
        LineRecord line;
        line.x = columnLeft();
        line.y = y;
        line.availableWidth = columnWidth;
        line.height = lineHeight;
        line.flags = flags;
        list->append(position, line);
    }
    // A new line; false when the screen is full.
    bool newLine(uint32_t position) {
        y += lineHeight;
        x = columnLeft();
        wordsOnLine = 0;
        if (y + lineHeight > bottom) {
            if (column + 1 >= columns)
                return false;
            ++column;
            y = top;
            x = columnLeft();
        }
        lineRecord(position, 0);
        return true;
    }
    // Places the word; false (nothing placed) when the screen is full.
    bool place(const WideString& word, int32_t start) {
        Size size{0, 0};
        window->measureText(word.data(), word.length(), size);
        // Both tests below need a word on the line already. So the first word of a screen is
        // placed even when it is wider than the column or the view is lower than one line, and a
        // screen that has a word to show moves forward.
        if (lineBreakPending && wordsOnLine > 0) {
            if (!newLine(static_cast<uint32_t>(start)))
                return false;
        }
        lineBreakPending = false;
        // x already includes the space after the previous word. In a column 100 wide, with x 70
        // past its left edge, a word 40 wide would reach 110 and wraps.
        if (wordsOnLine > 0 && x + size.width > columnLeft() + columnWidth) {
            if (!newLine(static_cast<uint32_t>(start)))
                return false;
        }
        if (list)
            list->appendTextRun(static_cast<uint32_t>(start),
                                TextRun(x, y, size.width, size.height, word));
        if (drawing) {
            window->setTextColor(linkOpen ? linkColour : textColour);
            window->drawText(word.data(), word.length(), Point{x, y}, 0);
        }
        // The space is added without a test of its own: one that runs past the column's edge does
        // no harm, as the next word wraps.
        x += size.width + spaceWidth;
        ++wordsOnLine;
        ++wordsOnScreen;
        return true;
    }
};

} // namespace

SessionLayout::SessionLayout(VelaBook* book, GdiWindow* window, ReaderSettings* settings)
    : m_book(book), m_window(window), m_settings(settings) {}

// The links in m_openLinks are counted, so they must be released here.
SessionLayout::~SessionLayout() {
    forgetScreens();
}

void SessionLayout::setViewSize(int32_t width, int32_t height) {
    m_width = std::clamp(width, 1, kMaxViewSide);
    m_height = std::clamp(height, 1, kMaxViewSide);
    m_sizeSet = true;
    forgetScreens();
}

void SessionLayout::forgetScreens() {
    // An entry is null where its screen starts outside a link.
    for (LinkTarget* link : m_openLinks)
        if (link)
            link->release();
    m_openLinks.clear();
    m_starts.clear();
    // Cleared with the starts, or extendTo() would take the emptied list for a finished one and
    // find no further screens.
    m_complete = false;
}

int32_t SessionLayout::textLength() const {
    return m_book ? m_book->textLength() : 0;
}

// Makes screen index known if it exists. Screens are found strictly in order, because a start is
// only known from the end of the screen before it; a request for screen 5 with two starts known
// runs screens 1 to 4.
bool SessionLayout::extendTo(int32_t index) {
    if (index < 0 || index >= kMaxScreens)
        return false;
    try {
        if (m_starts.empty()) {
            m_starts.push_back(0);
            m_openLinks.push_back(nullptr);
        }
        while (static_cast<int32_t>(m_starts.size()) <= index && !m_complete) {
            int32_t end = 0;
            LinkTarget* open = nullptr;
            // No list and no picture: this pass only measures, to find the end and the link open
            // there.
            if (!run(m_starts.back(), m_openLinks.back(), nullptr, nullptr, &end, &open))
                return false;
            noteLastScreenEnd(end, open);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return index < static_cast<int32_t>(m_starts.size());
}

// Takes over the caller's reference to open: it is either stored with the new start or released on
// the way out.
void SessionLayout::noteLastScreenEnd(int32_t end, LinkTarget* open) {
    // An end that does not lie past the last start counts as the end of the screens too; otherwise
    // the same start would be added again and again.
    if (end >= textLength() || end <= m_starts.back() ||
        static_cast<int32_t>(m_starts.size()) >= kMaxScreens) {
        if (open)
            open->release();
        m_complete = true;
        return;
    }
    try {
        // Room is made in both arrays before either grows, so the two pushes below cannot throw
        // and leave them with different lengths.
        m_openLinks.reserve(m_openLinks.size() + 1);
        m_starts.reserve(m_starts.size() + 1);
    } catch (const std::bad_alloc&) {
        if (open)
            open->release(); // found again on the next request
        return;
    }
    m_starts.push_back(end);
    m_openLinks.push_back(open);
}

int32_t SessionLayout::screenStart(int32_t index) {
    return extendTo(index) ? m_starts[static_cast<size_t>(index)] : -1;
}

int32_t SessionLayout::screenEnd(int32_t index) {
    if (!extendTo(index))
        return -1;
    if (extendTo(index + 1))
        return m_starts[static_cast<size_t>(index) + 1];
    // The last screen has no following start, so the text's length stands for its end.
    return textLength();
}

int32_t SessionLayout::screenIndexOf(int32_t position) {
    if (!m_book || position < 0 || position > textLength())
        return -1;
    int32_t index = 0;
    // A position equal to a start belongs to the screen that begins there: with starts 0, 500 and
    // 900, 499 gives screen 0 and 500 gives screen 1. The search also lays out the screen that
    // holds the position, since its end must be known.
    while (extendTo(index + 1) && m_starts[static_cast<size_t>(index) + 1] <= position)
        ++index;
    return extendTo(index) ? index : -1;
}

bool SessionLayout::layoutScreen(int32_t index, DisplayList* list, ScreenPicture* picture) {
    if (!extendTo(index))
        return false;
    int32_t end = 0;
    LinkTarget* open = nullptr;
    const bool ok = run(m_starts[static_cast<size_t>(index)],
                        m_openLinks[static_cast<size_t>(index)], list, picture, &end, &open);
    // The last known screen's end is the next one's start: paging forward
    // then needs no second pass over it.
    if (ok && !m_complete && static_cast<size_t>(index) + 1 == m_starts.size())
        noteLastScreenEnd(end, open);
    else if (open)
        open->release();
    return ok;
}

bool SessionLayout::run(int32_t start, LinkTarget* openLink, DisplayList* list,
                        ScreenPicture* picture, int32_t* end, LinkTarget** linkAtEnd) {
    *end = start;
    *linkAtEnd = nullptr;
    if (!m_book || !m_window || !m_settings)
        return false;
    if (list)
        list->clear();
    HtmlTokenizer tokenizer;
    tokenizer.open(m_book, 0);
    // Failing here, ahead of the attach and beginPaint() below, leaves nothing to undo.
    if (!tokenizer.seek(start, false))
        return false;

    const bool drawing = picture && picture->bitmap().hasSurface();
    if (drawing)
        m_window->attachOffscreen(&picture->bitmap());
    m_window->beginPaint(0);
    if (drawing) {
        m_window->setFillColor(m_settings->backgroundColour & 0xFFFFFF);
        m_window->setLineColor(kTransparentColour);
        m_window->drawRect(Rect{0, 0, m_width + 1, m_height + 1}, true);
        m_window->setBackgroundColor(kTransparentColour);
    }
    // The size is passed negated in an int8_t, so it is held to 127.
    const int32_t size = std::clamp<int32_t>(m_settings->fontSize, 1, 127);
    m_window->setFontSpec(FontSpec{static_cast<int8_t>(-size), 0, m_settings->faceNumber});

    Placer p;
    p.window = m_window;
    p.list = list;
    p.drawing = drawing;
    p.textColour = m_settings->textColour & 0xFFFFFF;
    p.linkColour = m_settings->linkColour & 0xFFFFFF;
    // A margin takes at most half of the view, so the two together cannot exceed it.
    const int32_t hMargin = std::clamp(m_settings->horizontalMargin, 0, m_width / 2);
    const int32_t vMargin = std::clamp(m_settings->verticalMargin, 0, m_height / 2);
    p.left = hMargin;
    p.top = vMargin;
    p.bottom = std::max(m_height - vMargin, vMargin + 1);
    p.columns = std::clamp(m_settings->columnCount, 1, 255);
    const int64_t inner = std::max<int64_t>(m_width - 2 * hMargin, 1);
    const int64_t gap = std::clamp<int64_t>(m_settings->columnGap, 0, inner);
    // A view 600 wide with margins of 20, two columns and a gap of 20 has 560 inside: (560 - 20) /
    // 2 gives columns of 270, with left edges at 20 and 310. If the gaps use up the room, as with
    // 100 inside, three columns and a gap of 50, one column takes the full 100.
    int64_t column = (inner - gap * (p.columns - 1)) / p.columns;
    if (column < 1) {
        p.columns = 1;
        column = inner;
    }
    p.columnWidth = static_cast<int32_t>(column);
    p.columnStep = static_cast<int32_t>(column + gap);
    // A sixth of the font size is added between lines: 4 for size 24.
    p.lineHeight = std::max(m_window->fontAscent() + m_window->fontDescent() + size / 6, 1);
    Size space{0, 0};
    m_window->measureText(u" ", 1, space);
    p.spaceWidth = space.width;
    p.x = p.left;
    p.y = p.top;
    // newLine() records only the lines it starts, so the first one is recorded here.
    p.lineRecord(static_cast<uint32_t>(start), 0);

    LinkTarget* currentLink = nullptr;
    // Takes its own reference to the link, and the caller keeps its own. The style goes into the
    // list at the position where the link changes, so words appended after it fall under it.
    auto setLink = [&](LinkTarget* link, uint32_t position) {
        if (currentLink)
            currentLink->release();
        currentLink = link;
        if (link)
            link->addRef();
        p.linkOpen = link != nullptr;
        if (list) {
            TextStyle style;
            style.setLink(link);
            list->appendStyle(position, style);
        }
    };
    // The start may lie after the anchor's tag, which this run then never sees, so the link is
    // carried over from the previous screen.
    if (openLink)
        setLink(openLink, static_cast<uint32_t>(start));

    WideString word;
    int32_t wordStart = -1;
    bool full = false;
    // Places the gathered word; false when the screen is full.
    auto flush = [&]() {
        if (wordStart < 0)
            return true;
        // The word that did not fit becomes the start of the next screen, where it is read again
        // in full.
        if (!p.place(word, wordStart)) {
            *end = wordStart;
            return false;
        }
        word.setEmpty();
        wordStart = -1;
        return true;
    };

    const int32_t length = textLength();
    for (;;) {
        int32_t before = 0;
        // Read before nextToken() moves on, so it is the position where the token starts.
        tokenizer.sourcePosition(&before);
        const int32_t kind = tokenizer.nextToken();
        if (kind == kHtmlTokenEnd || before >= length) {
            // The last word may have no space or tag after it, so it is placed here. If it does
            // not fit, one more screen follows.
            full = !flush();
            break;
        }
        if (kind == kHtmlTokenText || kind == kHtmlTokenBreakText) {
            const WideString& text = tokenizer.tokenText();
            // Only the first token sets the start: a word made of tokens at 100 and 104 starts at
            // 100.
            if (wordStart < 0)
                wordStart = before;
            word.append(text);
            // A long run without spaces is placed in pieces, so that it can wrap between them.
            if (kind == kHtmlTokenBreakText || word.length() >= kMaxWordUnits) {
                if (!flush()) {
                    full = true;
                    break;
                }
            }
            continue;
        }
        if (kind == kHtmlTokenSpace) {
            if (!flush()) {
                full = true;
                break;
            }
            if (list && p.wordsOnLine > 0) {
                BreakItem gap;
                gap.type = BreakItem::kSpace;
                gap.parameter0 = static_cast<uint8_t>(std::clamp(p.spaceWidth, 0, 255));
                list->append(static_cast<uint32_t>(before), gap);
            }
            continue;
        }
        // Other kinds of token leave the gathered word open, so text on both sides of one joins
        // into a single word.
        if (kind != kHtmlTokenTag)
            continue;
        // The word before the tag is placed before the tag takes effect. So the link cannot change
        // within a word, and a word just before an anchor's end still gets the link's colour.
        if (!flush()) {
            full = true;
            break;
        }
        bool endTag = false, emptyTag = false;
        const uint32_t id = tokenizer.tagKind(&endTag, &emptyTag);
        if (isHiddenElement(id)) {
            if (!endTag && !emptyTag)
                tokenizer.skipElement();
            continue;
        }
        if (id == kHtmlA) {
            if (!endTag) {
                LinkTarget* link = parseLinkOfTag(tokenizer);
                if (link) {
                    setLink(link, static_cast<uint32_t>(before));
                    // setLink() holds its own reference by now; this drops the one from
                    // parseLinkOfTag().
                    link->release();
                } else if (currentLink) {
                    // An anchor that gives no link still ends the one before it.
                    setLink(nullptr, static_cast<uint32_t>(before));
                }
            } else if (currentLink) {
                setLink(nullptr, static_cast<uint32_t>(before));
            }
            continue;
        }
        // Block tags with no word on the line yet add nothing, and several in a row after a word,
        // such as an end tag and the next start tag, give a single line break.
        if (isBlockElement(id) && p.wordsOnLine > 0) {
            if (list) {
                BreakItem paragraph;
                paragraph.type = BreakItem::kParagraphEnd;
                list->append(static_cast<uint32_t>(before), paragraph);
            }
            p.lineBreakPending = true;
        }
    }
    // Everything was placed, and an end at the text's length tells noteLastScreenEnd() that this
    // is the last screen.
    if (!full)
        *end = length;
    // A screen ends where its last word ends, inside a link when one is open.
    if (full && currentLink) {
        // A second reference for the caller, as the one held by this run is released below.
        currentLink->addRef();
        *linkAtEnd = currentLink;
    }
    // Ends the link's style at the screen's end. The next screen opens it again from its stored
    // link.
    if (currentLink && list) {
        TextStyle plain;
        list->appendStyle(static_cast<uint32_t>(std::max(*end, start)), plain);
    }
    if (currentLink)
        currentLink->release();
    if (list)
        list->setEndPosition(static_cast<uint32_t>(std::max(*end, start)));
    m_window->endPaint();
    if (drawing)
        m_window->detachOffscreen();
    return true;
}

bool setLayoutViewSize(int32_t width, int32_t height, SessionLayout* layout, int32_t page,
                       ReadingSession* session) {
    if (!layout)
        return false;
    if (layout->isSizeSet())
        return true;
    // Setting the size also forgets the screens, so it must come before the refresh.
    layout->setViewSize(width, height);
    if (session)
        session->refreshView();
    (void)page;
    return true;
}

bool resizeLayoutView(int32_t width, int32_t height, SessionLayout* layout,
                      ReadingSession* session) {
    if (!layout)
        return false;
    const ReaderSettings* settings = session ? session->settings() : nullptr;
    const int32_t mode = settings ? settings->viewMode : 1;
    // In mode 3, for example, 800 by 600 is laid out as 600 wide and 800 high. Without a session
    // or settings the mode counts as 1 and nothing is exchanged.
    if (mode != 1 && mode != 2)
        std::swap(width, height);
    layout->setViewSize(width, height);
    if (session)
        session->refreshView();
    return true;
}
