/*
 * Lays out and draws a list of styled text rows, some of them links, either as a box of given
 * width or as a popup that finds its own size. Rows are admitted by addRow against a budget of
 * pixel area taken from the placement, so the placement has to be set before the rows. Layout cuts
 * the rows into words, breaks the words into lines and decides which lines are left out when the
 * height is too small. Painting draws those lines and, the first time after a layout, records
 * where each link landed. Pointer and key handling work only on these recorded places, so a link
 * that has not been painted cannot be selected. Changes to text, font or placement merely clear
 * the laid-out flag, and the next size request or paint does the work.
 */
#include "bookengine/session/ListControl.h"

#include "bookengine/base/CharFolding.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/graphics/UnicodeBlockSet.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/KeyCode.h"
#include "bookengine/layout/Window.h"
#include "bookengine/reader/BookSource.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/session/WindowScriptHost.h"

#include <algorithm>
#include <limits>
#include <string>

namespace {

constexpr char16_t kMarker[] = u" [...]";
// Has to match the characters of kMarker without its terminator, because measuring, lineText and
// paint all pass this length along with the array.
constexpr uint32_t kMarkerLength = 6;
constexpr char16_t kAverageText[] = u"Some Average Text";

uint64_t saturatedAdd(uint64_t a, uint64_t b) {
    const uint64_t sum = a + b;
    // Unsigned addition wraps, and a wrapped sum is smaller than either operand, so this one
    // comparison detects the overflow.
    return sum < a ? std::numeric_limits<uint64_t>::max() : sum;
}

uint64_t saturatedMul(uint64_t a, uint64_t b) {
    uint64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return std::numeric_limits<uint64_t>::max();
    return product;
}

// Negative values become 0, so a box smaller than its own margins ends up with no extent instead
// of a negative one.
int32_t clampToInt(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, std::numeric_limits<int32_t>::max()));
}

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

bool isBreak(char16_t c) {
    return c == u'\r' || c == u'\n';
}

// The marks after which a line may break.
bool isMark(char16_t c) {
    switch (c) {
    case u'!':
    case u',':
    case u'-':
    case u'.':
    case u':':
    case u';':
    case u'>':
    case u'?':
    case 0x3002:
        return true;
    default:
        return false;
    }
}

// A word ends before c when the character in front of it is a mark (a run
// of marks stays together) or a CJK character.
bool breaksBefore(char16_t previous, char16_t c) {
    // Testing c first keeps a run of marks whole: in "a...b" the only break is before the b,
    // giving "a..." and "b".
    if (isMark(c))
        return false;
    return isMark(previous) || isCjkChar(previous);
}

// Grows a width by a fifth, by at least one pixel.
int64_t growByFifth(int64_t width) {
    // The minimum of one pixel lets the widening loop of layoutNow make progress even for tiny
    // widths: 3 / 5 is 0, yet 3 still grows to 4.
    return width + std::max<int64_t>(1, width / 5);
}

// Carries out a link target of a region on the session, at the point. An
// address (which the window host does not follow) is opened as a link of a
// control.
void followRegionLink(ReadingSession* session, const LinkTarget& link, const Point& point) {
    if (!followLinkTarget(*session, link, nullptr, point) && link.kind == LinkTarget::kUrl)
        session->openLinkFromControl(link.text);
}

} // namespace

// The session is held through its weak references and may be null, which is why the accessors
// below are checked at each use. The settings of the host win over those of the session. The font
// face is settled in steps: the host's choice for the book, then the face from the settings, then
// 1, so that m_font never starts with face 0.
ListControl::ListControl(ReadingSession* session, bool boxed)
    : m_session(session, session ? &static_cast<Control*>(session)->weakRefs() : nullptr),
      m_boxed(boxed) {
    ReaderHost* h = host();
    m_settings = h && h->settings() ? h->settings() : (session ? session->settings() : nullptr);
    uint32_t face = 0;
    if (m_settings) {
        m_font.size = static_cast<int8_t>(m_settings->fontSize());
        face = m_settings->faceNumber();
        ContentSource* source = session ? session->contentSource() : nullptr;
        // Without a book or its data block the host is still asked, with a null signature and
        // length 0.
        if (source && h) {
            uint32_t length = 0;
            BookSource* book = source->book();
            const uint8_t* signature = book ? book->exthDataBlock(&length) : nullptr;
            face = h->chooseFace(m_settings->faceNumber(), signature, signature ? length : 0);
        }
        if (face == 0)
            face = m_settings->faceNumber();
    }
    if (face == 0)
        face = 1;
    m_font.face = static_cast<uint8_t>(face);
    m_font.style = 0x80;
}

ListControl::~ListControl() {
    detachFromParent();
}

ReadingSession* ListControl::session() const {
    return m_session.get();
}

ReaderHost* ListControl::host() const {
    ReadingSession* s = session();
    return s ? s->readerHost() : nullptr;
}

ReaderSettings* ListControl::settings() const {
    return m_settings;
}

// ---- filling ----

void ListControl::initState() {
    // Everything tied to the rows is dropped, while font, margins, colours and border mode stay.
    // The placement is zeroed as well, which makes the budget 0: until setPlacement is called
    // again, addRow accepts forced rows only.
    m_texts.clear();
    m_flags.clear();
    m_regionIndexes.clear();
    m_regions.clear();
    m_placement = Rect{};
    m_content = Size{};
    m_counter = 0;
    m_charArea = 0;
    m_laidOutFlag = false;
    setLaidOut(false);
    m_regionsPlaced = false;
    m_focused = false;
    m_styleCache = 8;
    m_selection = -1;
    m_elidedFirst = m_elidedEnd = -1;
    m_drawLines = 0;
    m_words.clear();
    m_placed.clear();
    m_lines.clear();
}

uint64_t ListControl::budget() const {
    // The placement's area and a quarter, in 64 bits: a large placement
    // must not wrap to a small budget.
    const uint64_t width = static_cast<uint64_t>(std::max(0, m_placement.width));
    const uint64_t height = static_cast<uint64_t>(std::max(0, m_placement.height));
    const uint64_t area = width * height;
    // A placement of 40 by 25 gives 1000 + 250 = 1250 square pixels of text.
    return area + area / 4;
}

// An unchanged rectangle keeps the layout. A mere move discards it too, since the recorded link
// rectangles contain the placement's position.
void ListControl::setPlacement(const Rect& area) {
    if (area.x != m_placement.x || area.y != m_placement.y || area.width != m_placement.width ||
        area.height != m_placement.height) {
        m_placement = area;
        m_laidOutFlag = false;
        setLaidOut(false);
    }
}

// Returns true when the row was refused because the budget is used up or when storing it failed.
// An empty row and a row shortened to the budget both return false. A forced row is stored whole
// whatever the budget says.
bool ListControl::addRow(const WideString& text, uint32_t flags, LinkTarget* link) {
    // The first character decides for the whole row: one that starts with a CJK character is never
    // shown in italics.
    if (!text.isEmpty() && isCjkChar(text.data()[0]))
        flags &= ~kItalic;
    if (text.isEmpty())
        return false;
    m_laidOutFlag = false;
    setLaidOut(false);
    const uint64_t limit = budget();
    const bool forced = (flags & kForced) != 0;
    if (m_counter >= limit && !forced)
        return true;
    // Measured once, on the first row that gets this far, and kept until initState sets it back to
    // 0.
    if (m_charArea == 0)
        measureAverage();
    const uint64_t area = std::max<uint32_t>(1, m_charArea);
    // The estimated area of all text so far plus this row. It saturates, because a wrapped value
    // would look small and let any amount of text in.
    const uint64_t whole = saturatedAdd(m_counter, saturatedMul(area, text.length()));
    WideString taken;
    if (whole < limit || forced) {
        taken.assign(text);
        m_counter = whole;
    } else {
        // The extra character makes the counter reach the limit, so that the next unforced row is
        // refused. With limit 1250, counter 1000 and 100 per character, a row of 10 characters
        // keeps 250 / 100 + 1 = 3 and the counter becomes 1300.
        const uint64_t n = std::min<uint64_t>((limit - m_counter) / area + 1, text.length());
        text.substring(taken, 0, static_cast<uint32_t>(n));
        m_counter = saturatedAdd(m_counter, saturatedMul(area, n));
    }
    bool failed = m_texts.append(taken) < 0;
    // The append stands before the || so that it runs even after an earlier failure. Each array is
    // tried once, and the trimming below can then cut them all to the shortest.
    failed = m_flags.append(flags) < 0 || failed;
    if (link) {
        Region* region = m_regions.appendSlot();
        if (region) {
            region->region.setLink(link);
            failed =
                m_regionIndexes.append(static_cast<int32_t>(m_regions.count() - 1)) < 0 || failed;
        } else {
            m_regionIndexes.append(-1);
            failed = true;
        }
    } else {
        // -1 marks a row without a link; paint relies on an entry for each row.
        failed = m_regionIndexes.append(-1) < 0 || failed;
    }
    // The three arrays stay parallel: a run that could not be stored whole
    // is taken out again.
    const uint32_t n = std::min({m_texts.count(), m_flags.count(), m_regionIndexes.count()});
    while (m_texts.count() > n)
        m_texts.removeLast();
    while (m_flags.count() > n)
        m_flags.removeLast();
    while (m_regionIndexes.count() > n)
        m_regionIndexes.removeLast();
    return failed;
}

// Face 0 asks for the face of the settings, or 1 if there is none. The style cache is reset
// because a cached style would keep applyStyle from sending the new font to the window.
void ListControl::setFont(int32_t size, int32_t face) {
    m_font.size = static_cast<int8_t>(size);
    if (face == 0)
        face = m_settings ? m_settings->faceNumber() : 1;
    if (face == 0)
        face = 1;
    m_font.face = static_cast<uint8_t>(face);
    m_font.style = 0x80;
    m_styleCache = 8;
    m_laidOutFlag = false;
    setLaidOut(false);
}

// Chooses a face by the Unicode blocks that the rows really use, so it has to run after the rows
// were added. If the host answers 0, setFont falls back to the face of the settings.
void ListControl::applyFontMetrics() {
    ReaderHost* h = host();
    if (!h)
        return;
    UnicodeBlockSet blocks;
    std::string utf8;
    for (uint32_t i = 0; i < m_texts.count(); ++i) {
        utf8.clear();
        m_texts.at(i).toUtf8(utf8);
        blocks.addUtf8Text(reinterpret_cast<const uint8_t*>(utf8.data()),
                           static_cast<uint32_t>(utf8.size()));
    }
    uint32_t length = 0;
    const uint8_t* signature = blocks.serialize(&length);
    const uint32_t face = h->chooseFace(m_font.face, signature, signature ? length : 0);
    setFont(m_font.size, static_cast<int32_t>(face));
}

// ---- measuring ----

Window* ListControl::startPainting() {
    // A list with a parent paints through its own control; otherwise, or if that yields nothing,
    // the session's window is used. The result can be null, and each window obtained here has to
    // be handed to stopPainting.
    Window* window = parent() ? Control::beginPaint(0) : nullptr;
    if (!window) {
        ReadingSession* s = session();
        if (s && s->window())
            window = s->window()->beginPaint(0);
    }
    return window;
}

void ListControl::stopPainting(Window* window) {
    if (window)
        window->endPaint();
}

// Sends font and colour to the window only when the style changes. The cache describes the window
// being painted on, so callers reset it to 8 around each painting; a style from 0 to 7 then never
// matches and is sent again.
void ListControl::applyStyle(Window* window, uint32_t style) {
    style &= 0x0F;
    if (style == m_styleCache)
        return;
    m_styleCache = style;
    FontSpec spec = m_font;
    // The upper four bits come from the list's font, and the row's flags supply bold, italic and
    // underline.
    spec.style = static_cast<uint8_t>((m_font.style & 0xF0) | (style & kBold ? kFontStyleBold : 0) |
                                      (style & kItalic ? kFontStyleItalic : 0) |
                                      (style & kLinkLook ? kFontStyleUnderline : 0));
    window->setFontSpec(spec);
    window->setTextColor(style & kLinkLook ? kLinkColour : m_textColour);
}

// The size is cleared first, so an empty text reports 0 by 0 without asking the window.
bool ListControl::measure(Window* window, const char16_t* text, uint32_t length, Size& out) {
    out = Size{};
    if (length == 0)
        return true;
    return window->measureText(text, length, out);
}

void ListControl::measureAverage() {
    Window* window = startPainting();
    uint64_t area = 0;
    if (window) {
        m_styleCache = 8;
        applyStyle(window, 0);
        Size size;
        if (measure(window, kAverageText, 16, size))
            area = static_cast<uint64_t>(std::max(0, size.width)) *
                   static_cast<uint64_t>(std::max(0, size.height)) / 16;
        stopPainting(window);
    }
    // The font was set on a window whose painting has ended, so the cached style must not be
    // relied on for the next one.
    m_styleCache = 8;
    // A font may measure the text as nothing: one square pixel at least.
    m_charArea = static_cast<uint32_t>(std::clamp<uint64_t>(area, 1, 0xFFFFFFFFu));
}

// Splits the rows into the units that buildLines may put on a line: up to two leading blanks
// followed by characters up to the next break opportunity. Blanks thus belong to the word after
// them: "one,  two" gives "one," and "  two". A word never spans two rows, so it has one style and
// at most one link.
void ListControl::collectWords(Window* window) {
    m_words.clear();
    // Blank widths and the line height per style, measured once.
    int32_t spaceWidth[8], tabWidth[8], styleHeight[8];
    bool measured[8] = {};
    for (uint32_t r = 0; r < m_texts.count(); ++r) {
        const WideString& text = m_texts.at(r);
        const char16_t* t = text.data();
        const uint32_t n = text.length();
        // These three bits give 0 to 7, which is also the index into the arrays of measurements
        // above.
        const uint32_t style = m_flags.at(r) & 0x07;
        applyStyle(window, style);
        if (!measured[style]) {
            Size size;
            measure(window, u" ", 1, size);
            spaceWidth[style] = size.width;
            styleHeight[style] = size.height;
            measure(window, u"\t", 1, size);
            tabWidth[style] = size.width;
            measured[style] = true;
        }
        uint32_t i = 0;
        while (i < n) {
            // A break becomes an entry of its own with the height of a blank, so an empty line
            // still takes up room.
            if (isBreak(t[i])) {
                Word word;
                word.run = r;
                word.start = i;
                word.lineBreak = true;
                word.height = styleHeight[style];
                m_words.push_back(word);
                // CR LF and LF CR are one break.
                if (i + 1 < n && isBreak(t[i + 1]) && t[i + 1] != t[i])
                    ++i;
                ++i;
                continue;
            }
            uint32_t j = i;
            while (j < n && isBlank(t[j]))
                ++j;
            // At most two blanks belong to the word.
            const uint32_t start = j - i > 2 ? j - 2 : i;
            // The first character after the blanks is taken without asking breaksBefore, so each
            // pass moves forward. At the end of the row or before a line break k stays at j, and
            // the word consists of blanks alone.
            uint32_t k = j;
            while (k < n && !isBlank(t[k]) && !isBreak(t[k]) &&
                   (k == j || !breaksBefore(t[k - 1], t[k])))
                ++k;
            Word word;
            word.run = r;
            word.start = start;
            word.blanks = j - start;
            word.length = k - start;
            for (uint32_t b = start; b < j; ++b) {
                const int32_t w = t[b] == u'\t' ? tabWidth[style] : spaceWidth[style];
                // Kept separately because buildLines subtracts it when the word opens a line.
                if (b == start)
                    word.firstBlankWidth = w;
                word.blankWidth += w;
            }
            Size core;
            if (k > j)
                measure(window, t + j, k - j, core);
            word.width = word.blankWidth + core.width;
            // The blank's height is the minimum, which covers words that have no characters after
            // their blanks.
            word.height = std::max(core.height, styleHeight[style]);
            m_words.push_back(word);
            i = k;
        }
    }
}

// Fills lines greedily up to the given width and returns the sum of their heights. It starts from
// scratch each time, so layoutNow can call it repeatedly on the same words with other widths. The
// overflow flag reports that at least one word had to be cut.
int64_t ListControl::buildLines(Window* window, int32_t width, bool& overflow) {
    m_lines.clear();
    m_placed.clear();
    overflow = false;
    m_firstForced = -1;
    int64_t total = 0;
    int32_t tallest = 0;
    size_t wi = 0;
    // Survives the end of a line: while it is above 0 the same word goes on at that offset, and wi
    // has not moved.
    uint32_t cut = 0; // the characters of the current word already placed
    while (wi < m_words.size()) {
        Line line;
        line.first = static_cast<uint32_t>(m_placed.size());
        line.paragraphClass = m_flags.at(m_words[wi].run) & kClassMask;
        int64_t x = 0;
        bool ended = false;
        while (wi < m_words.size() && !ended) {
            const Word& word = m_words[wi];
            const uint32_t flags = m_flags.at(word.run);
            // Rows of different paragraph class cannot share a line. A line with nothing placed on
            // it yet simply takes over the new class.
            if ((flags & kClassMask) != line.paragraphClass) {
                if (line.count == 0)
                    line.paragraphClass = flags & kClassMask;
                else
                    break;
            }
            line.height = std::max(line.height, word.height);
            if (word.lineBreak) {
                ++wi;
                break;
            }
            Placed piece;
            piece.run = word.run;
            piece.start = word.start + cut;
            piece.length = word.length - cut;
            int32_t pieceWidth = word.width;
            const char16_t* text = m_texts.at(word.run).data();
            // The rest of a cut word has no width of its own yet and is measured anew. It also
            // skips the dropping of a blank, which was done when the word was begun.
            if (cut > 0) {
                Size size;
                measure(window, text + piece.start, piece.length, size);
                pieceWidth = size.width;
            } else if (line.count == 0 && word.blanks > 0) {
                // The first word of a line drops its first blank.
                ++piece.start;
                --piece.length;
                pieceWidth -= word.firstBlankWidth;
            }
            if (x + pieceWidth <= width) {
                piece.x = static_cast<int32_t>(x);
                piece.width = pieceWidth;
                // A word of one blank at the start of a line has nothing left after the drop; it
                // is used up without leaving an empty piece.
                if (piece.length > 0) {
                    m_placed.push_back(piece);
                    ++line.count;
                }
                if (flags & kForced)
                    line.forced = true;
                x += pieceWidth;
                ++wi;
                cut = 0;
                continue;
            }
            // The word did not fit behind others, so it is tried again as the first on the next
            // line; neither wi nor cut has changed.
            if (line.count > 0)
                break;
            // Alone on its line and still too wide: cut to the width, at
            // least one character, and go on with the rest on the next line.
            uint32_t low = 1, high = piece.length;
            Size size;
            measure(window, text + piece.start, 1, size);
            int32_t fitted = size.width;
            // Binary search for the longest prefix that fits. Rounding mid up is needed, since
            // with high = low + 1 it would otherwise stay at low forever. If 7 of 10 characters
            // fit, mid runs through 6, 8 and 7.
            while (low < high) {
                const uint32_t mid = low + (high - low + 1) / 2;
                measure(window, text + piece.start, mid, size);
                if (size.width <= width) {
                    low = mid;
                    fitted = size.width;
                } else {
                    high = mid - 1;
                }
            }
            piece.length = low;
            piece.x = 0;
            piece.width = fitted;
            m_placed.push_back(piece);
            ++line.count;
            if (flags & kForced)
                line.forced = true;
            x = fitted;
            // Counted from the start of the word, including a dropped blank. For a word at 20 with
            // one blank and ten letters, the piece starts at 21; if 7 letters fit, cut is 8 and
            // the next piece starts at 28.
            cut = piece.start + low - word.start;
            if (cut >= word.length) {
                ++wi;
                cut = 0;
            }
            overflow = true;
            ended = true;
        }
        line.width = clampToInt(x);
        // The first line holding forced text matters to the elision in layoutNow, which sacrifices
        // lines before it rather than the forced ones.
        if (line.forced && m_firstForced < 0)
            m_firstForced = static_cast<int32_t>(m_lines.size());
        total += line.height;
        tallest = std::max(tallest, line.height);
        m_lines.push_back(line);
    }
    // Never 0: the elision divides by it.
    m_lineHeight = std::max(1, tallest);
    return total;
}

// Picks a width, breaks the lines, widens a popup until the result has an acceptable shape, then
// elides what exceeds the height. Old link places are discarded at the start because they refer to
// lines that no longer exist.
void ListControl::layoutNow() {
    Window* window = startPainting();
    m_rounds = 0;
    m_elidedFirst = m_elidedEnd = -1;
    m_words.clear();
    m_placed.clear();
    m_lines.clear();
    m_drawLines = 0;
    m_regionsPlaced = false;
    for (uint32_t i = 0; i < m_regions.count(); ++i)
        m_regions.at(i).placed = false;
    // Never below one pixel wide: the shape search divides by the width.
    const int32_t availableWidth =
        clampToInt(std::max<int64_t>(1, int64_t(m_placement.width) - 2 * int64_t(m_marginX)));
    const int32_t availableHeight =
        clampToInt(int64_t(m_placement.height) - 2 * int64_t(m_marginY));
    // An empty list counts as laid out with size 0, so callers do not come back here until
    // something clears the flag.
    if (m_texts.count() == 0 || !window) {
        m_content = Size{};
        m_wrapWidth = availableWidth;
        m_laidOutFlag = true;
        setLaidOut(true);
        stopPainting(window);
        return;
    }
    m_styleCache = 8;
    // The marker is measured in bold because paint draws it in bold; the widths would disagree
    // otherwise.
    applyStyle(window, kBold);
    measure(window, kMarker, kMarkerLength, m_marker);
    collectWords(window);

    const uint64_t counter = std::min<uint64_t>(m_counter, std::numeric_limits<int64_t>::max());
    const bool fixedWidth = m_boxed || (m_borderMode >= 1 && m_borderMode <= 3);
    int64_t targetWidth = 0;
    int64_t targetHeight = 0;
    // The counter is an estimate of the text's area, so dividing it by a width gives the height to
    // expect. A counter of 20000 without fixed width leads to side 150, width 225 and height 88.
    if (fixedWidth) {
        targetWidth = availableWidth;
        targetHeight = static_cast<int64_t>(counter / static_cast<uint64_t>(availableWidth));
    } else {
        // A pleasing shape: about half as wide again as high.
        uint64_t side = 100;
        if (counter > 10000)
            while (side * side < counter)
                side += 25;
        targetWidth = static_cast<int64_t>(side + side / 2);
        targetHeight = static_cast<int64_t>(counter / static_cast<uint64_t>(targetWidth));
        if (targetWidth <= availableWidth) {
            // Trades height for width as long as the estimate is too tall; a width that passes the
            // available one is clamped in the loop below.
            while (targetHeight > availableHeight && targetWidth <= availableWidth) {
                targetWidth += targetWidth / 5;
                targetHeight = static_cast<int64_t>(counter / static_cast<uint64_t>(targetWidth));
            }
        }
    }
    // Slack for the room lost at line ends, which the area does not include. In the example above,
    // 225 by 88 becomes 270 by 142.
    if (!m_boxed) {
        targetWidth = growByFifth(targetWidth);
        targetHeight += targetWidth / 5;
    }
    int64_t total = 0;
    for (;;) {
        bool clamped = false;
        if (targetWidth > availableWidth) {
            targetWidth = availableWidth;
            targetHeight = static_cast<int64_t>(counter / static_cast<uint64_t>(availableWidth));
            clamped = true;
        }
        bool overflow = false;
        ++m_rounds;
        total = buildLines(window, static_cast<int32_t>(targetWidth), overflow);
        // Ends when the text is lower than the target without cut words, when the full width is
        // reached, or after one round for a box. The loop is finite because each further round
        // widens the target until it is clamped.
        if ((total < targetHeight && !overflow) || clamped || m_boxed)
            break;
        targetWidth = growByFifth(targetWidth);
        targetHeight += targetWidth / 5;
    }
    m_wrapWidth = static_cast<int32_t>(targetWidth);

    const int32_t lines = static_cast<int32_t>(m_lines.size());
    const int64_t lineHeight = m_lineHeight;
    int64_t height = total;
    m_drawLines = lines;
    if (total > availableHeight) {
        const int32_t f = m_firstForced;
        // Elision counts every line at the height of the tallest, so lines of mixed height cannot
        // exceed the box.
        const int64_t fitting = std::max<int64_t>(0, availableHeight) / lineHeight;
        if (f > 0 && f < lines) {
            const int64_t before = int64_t(availableHeight) - int64_t(lines - f) * lineHeight;
            if (before >= 0) {
                const int64_t keepBefore = before / lineHeight;
                if (keepBefore < f) {
                    m_elidedFirst = static_cast<int32_t>(keepBefore);
                    m_elidedEnd = f;
                    m_drawLines = static_cast<int32_t>(keepBefore) + (lines - f);
                } else {
                    m_drawLines = static_cast<int32_t>(std::min<int64_t>(lines, fitting));
                }
            } else {
                // The forced lines alone are taller than the box: they come
                // first, as many as fit.
                m_elidedFirst = 0;
                m_elidedEnd = f;
                m_drawLines = static_cast<int32_t>(std::min<int64_t>(lines - f, fitting));
            }
        } else {
            // With no forced line, or with one right at the top, the list is simply cut off at the
            // bottom and gets no marker.
            m_drawLines = static_cast<int32_t>(std::min<int64_t>(lines, fitting));
        }
        height = int64_t(m_drawLines) * lineHeight;
    }
    int32_t widest = 0;
    for (const Line& line : m_lines)
        widest = std::max(widest, line.width);
    const int64_t width = fixedWidth && m_borderMode != kFramedNarrow ? availableWidth : widest;
    m_content = Size{clampToInt(width + 2 * int64_t(m_marginX)),
                     clampToInt(height + 2 * int64_t(m_marginY))};
    m_styleCache = 8;
    m_laidOutFlag = true;
    setLaidOut(true);
    stopPainting(window);
}

Size ListControl::preferredSize() {
    if (!m_laidOutFlag)
        layoutNow();
    return m_content;
}

// Returns what is left of the area for further controls: the part below the content for a box, and
// a strip of height 0 at the lower edge for a popup.
Rect ListControl::layOut(const Rect& available) {
    if (!m_boxed) {
        // A popup's list sized itself already: the area only places it.
        m_placement = available;
        // The lines remain valid after a move, but the link rectangles hold absolute positions and
        // have to be recorded again by the next paint.
        m_regionsPlaced = false;
        if (!m_laidOutFlag)
            layoutNow();
        return Rect{available.x, available.y + available.height, available.width, 0};
    }
    setPlacement(available);
    if (!m_laidOutFlag)
        layoutNow();
    return Rect{available.x, available.y + m_content.height, available.width,
                available.height - m_content.height};
}

// ---- painting ----

WideString ListControl::lineText(uint32_t index) const {
    WideString out;
    if (index >= m_lines.size())
        return out;
    const Line& line = m_lines[index];
    const bool markerLine = m_elidedFirst > 0 && static_cast<int32_t>(index) == m_elidedFirst - 1;
    const int32_t right = m_content.width - 2 * m_marginX;
    for (uint32_t k = 0; k < line.count; ++k) {
        const Placed& p = m_placed[line.first + k];
        // The same test as in paint, and the two must stay in step for this text to equal what is
        // drawn. The marker replaces the first word that would leave no room for it, or else the
        // last word: with right 100 and a marker of 30, a word from 60 to 80 gives way because 110
        // exceeds 100.
        if (markerLine && (p.x + p.width + m_marker.width > right || k + 1 == line.count)) {
            out.append(kMarker, kMarkerLength);
            break;
        }
        out.append(m_texts.at(p.run).data() + p.start, p.length);
    }
    return out;
}

void ListControl::paint(const Rect*) {
    if (!isDrawable())
        return;
    m_styleCache = 8;
    if (!m_laidOutFlag)
        layoutNow();
    // Obtained after layoutNow, which opens and closes a painting of its own.
    Window* window = startPainting();
    if (!window)
        return;
    const Rect box{m_placement.x, m_placement.y, m_content.width, m_content.height};
    if (m_boxed && m_content.width > 0 && m_content.height > 0) {
        window->setFillColor(m_background);
        if (m_borderMode == kBottomLine || m_borderMode == kTopLine) {
            window->setLineColor(0xFFFFFF);
            window->drawRect(box, true);
            window->setLineColor(m_lineColour);
            const int32_t y = m_borderMode == kBottomLine ? box.y + box.height - 1 : box.y;
            window->drawLine(Point{box.x, y}, Point{box.x + box.width, y});
        } else {
            window->setLineColor(m_lineColour);
            window->drawRect(box, true);
        }
    }
    window->setBackdropColor(m_background);
    window->setFillColor(kTransparentColour);
    window->setLineColor(0);
    applyStyle(window, 0);

    // Link places are recorded by the first paint after a layout only; later paints reuse them.
    const bool placing = !m_regionsPlaced;
    if (placing)
        for (uint32_t i = 0; i < m_regions.count(); ++i)
            m_regions.at(i).placed = false;
    // The rectangles of the run being collected.
    int32_t collecting = -1;
    RectList rects;
    // Hands the collected rectangles to their link, as a single rectangle or as a list when the
    // link covers several lines. It then empties the collection so the next link starts clean, and
    // with nothing collected it only resets the index.
    auto storeRegion = [&]() {
        if (collecting < 0 || rects.count() == 0) {
            collecting = -1;
            return;
        }
        Region& region = m_regions.at(static_cast<uint32_t>(collecting));
        if (rects.count() == 1) {
            region.region.setRect(rects.at(0));
        } else {
            auto list = std::make_unique<RectList>();
            for (uint32_t i = 0; i < rects.count(); ++i)
                list->append(rects.at(i));
            region.region.setRectList(std::move(list));
        }
        region.placed = true;
        rects.clear();
        collecting = -1;
    };

    const int32_t inner = m_content.width - 2 * m_marginX;
    int64_t y = int64_t(m_placement.y) + m_marginY;
    int32_t drawn = 0;
    for (uint32_t i = 0; i < m_lines.size() && drawn < m_drawLines; ++i) {
        // Elided lines advance neither y nor the count, so the forced lines move up directly below
        // the marker line.
        if (m_elidedFirst >= 0 && static_cast<int32_t>(i) >= m_elidedFirst &&
            static_cast<int32_t>(i) < m_elidedEnd)
            continue;
        ++drawn;
        const Line& line = m_lines[i];
        int32_t shift = 0;
        const int32_t free = std::max(0, inner - line.width);
        if (line.paragraphClass == kClassRight)
            shift = free;
        else if (line.paragraphClass == kClassCentre)
            shift = free / 2;
        const int32_t x0 = m_placement.x + m_marginX + shift;
        const int32_t top = clampToInt(y);
        const bool markerLine = m_elidedFirst > 0 && static_cast<int32_t>(i) == m_elidedFirst - 1;
        for (uint32_t k = 0; k < line.count; ++k) {
            const Placed& p = m_placed[line.first + k];
            const int32_t x = x0 + p.x;
            if (markerLine && (p.x + p.width + m_marker.width > inner || k + 1 == line.count)) {
                applyStyle(window, kBold);
                window->drawText(kMarker, kMarkerLength, Point{x, top}, 0);
                break;
            }
            applyStyle(window, m_flags.at(p.run));
            window->drawText(m_texts.at(p.run).data() + p.start, p.length, Point{x, top}, 0);
            if (!placing)
                continue;
            const int32_t regionIndex = m_regionIndexes.at(p.run);
            // A change of row closes the previous link. Links hidden by the marker or on undrawn
            // lines never get here and stay unplaced.
            if (regionIndex != collecting)
                storeRegion();
            if (regionIndex < 0)
                continue;
            collecting = regionIndex;
            const Rect word{x, top, p.width, line.height};
            Rect* last = rects.last();
            // Consecutive words of the run on one line make one rectangle.
            if (last && last->y == word.y && last->x + last->width == word.x)
                last->width += word.width;
            else
                rects.append(word);
        }
        y += line.height;
    }
    if (placing) {
        // The last link has no following row to close it, so it is stored here.
        storeRegion();
        m_regionsPlaced = true;
    }
    // The text was just drawn over, so the highlight has to be put back on top.
    if (m_selection >= 0 && static_cast<uint32_t>(m_selection) < m_regions.count() &&
        m_regions.at(static_cast<uint32_t>(m_selection)).placed)
        m_regions.at(static_cast<uint32_t>(m_selection)).region.draw(window, true);
    m_styleCache = 8;
    stopPainting(window);
}

// ---- selection ----

void ListControl::drawSelection(int32_t region, bool highlighted) {
    // Accepts -1 and unplaced links and does nothing for them, which lets moveSelection pass the
    // old and new index unchecked.
    if (region < 0 || static_cast<uint32_t>(region) >= m_regions.count() ||
        !m_regions.at(static_cast<uint32_t>(region)).placed)
        return;
    Window* window = startPainting();
    if (!window)
        return;
    m_regions.at(static_cast<uint32_t>(region)).region.draw(window, highlighted);
    stopPainting(window);
}

void ListControl::moveSelection(int32_t to) {
    if (to == m_selection)
        return;
    const int32_t old = m_selection;
    m_selection = to;
    drawSelection(old, false);
    drawSelection(to, true);
}

// A point that hits no link clears the selection. Should places overlap, the link added last wins.
bool ListControl::selectAt(const Point& point) {
    if (!m_regionsPlaced)
        return false;
    int32_t hit = -1;
    for (uint32_t i = 0; i < m_regions.count(); ++i)
        if (m_regions.at(i).placed && m_regions.at(i).region.hitTest(0, point))
            hit = static_cast<int32_t>(i);
    moveSelection(hit);
    return hit >= 0;
}

// A popup claims every point, including those outside it. For a box the right and lower edges are
// exclusive, and the sums are made in 64 bits so that they cannot overflow.
bool ListControl::hitTest(const Point& point) {
    if (!m_boxed)
        return true;
    return point.x >= m_placement.x && point.y >= m_placement.y &&
           int64_t(point.x) < int64_t(m_placement.x) + m_placement.width &&
           int64_t(point.y) < int64_t(m_placement.y) + m_placement.height;
}

bool ListControl::isFocusScope() {
    return false;
}

bool ListControl::pointerDown(const Point& point) {
    if (m_passive)
        return false;
    m_pressed = true;
    // The result is ignored: the press is consumed even where there is no link, and activation
    // waits for the release.
    selectAt(point);
    return true;
}

bool ListControl::pointerMove(int32_t buttons, const Point& point) {
    if (m_passive)
        return false;
    // With a button held the selection follows the pointer; without one it stays, and the parent
    // is only told whether a link lies under the pointer.
    if (buttons) {
        selectAt(point);
        return true;
    }
    bool over = false;
    if (m_regionsPlaced)
        for (uint32_t i = 0; i < m_regions.count() && !over; ++i)
            over = m_regions.at(i).placed && m_regions.at(i).region.hitTest(0, point);
    forwardToParent22(over ? 1 : 0);
    return true;
}

// Needs a press that began on this list. The link under the release point is the one activated,
// even if the press was on another.
bool ListControl::pointerUp(const Point& point) {
    if (m_passive || !m_pressed)
        return false;
    m_pressed = false;
    if (selectAt(point))
        activateRegion(m_selection);
    return true;
}

// Losing the focus removes the highlight and the selection, but only if the focus was gained
// before and the list is not passive.
void ListControl::focusChanged(bool gained) {
    if (gained)
        m_focused = true;
    if (gained || m_passive || !m_focused)
        return;
    m_focused = false;
    if (m_selection >= 0) {
        drawSelection(m_selection, false);
        m_selection = -1;
    }
}

// Hides the parent, which carries the popup; a box or a list without a parent reports false.
bool ListControl::hidePopup() {
    if (m_boxed || !parent())
        return false;
    return parent()->setShown(false);
}

void ListControl::activateRegion(int32_t index) {
    if (index < 0 || static_cast<uint32_t>(index) >= m_regions.count())
        return;
    LinkTarget* held = m_regions.at(static_cast<uint32_t>(index)).region.link();
    if (!held || held->kind == LinkTarget::kNone)
        return;
    // The link is followed on the host's current session, which need not be the one this list
    // belongs to. Without such a session a popup is still hidden, but nothing is followed.
    ReaderHost* h = host();
    ReadingSession* target =
        h && h->session() ? static_cast<ReadingSession*>(h->session()) : nullptr;
    // The control's origin in the session window's coordinates.
    Point origin{m_placement.x, m_placement.y};
    // Mapped only if the list really lies inside that window; otherwise the origin stays in the
    // list's own coordinates. It has to be computed before the popup is hidden.
    if (ReadingSession* own = session())
        if (Window* window = own->window(); window && isDescendantOf(window))
            origin = mapToAncestor(origin, window, false);
    // The link with texts of its own: hiding the popup destroys this list
    // (once the call is over), and a target session closed on the way
    // follows nothing.
    DispatchScope scope;
    RefPtr<LinkTarget> link = adoptRef(new LinkTarget());
    link->copyFrom(*held);
    link->text.detach();
    link->name.detach();
    link->title.detach();
    if (!m_boxed)
        hidePopup();
    if (target && !static_cast<Control*>(target)->closing())
        followRegionLink(target, *link.get(), origin);
}

// Unless passive, the list consumes every key. Keys other than the movement keys and Enter close a
// popup, as does any key when there are no links.
bool ListControl::handleKey(const KeyEvent& event) {
    if (m_passive)
        return false;
    if (m_regions.count() == 0) {
        hidePopup();
        return true;
    }
    const uint32_t code = event.keyCode(KeyEvent::kListViewColumn);
    const uint32_t low = code & KeyCode::kBaseMask;
    const int32_t count = static_cast<int32_t>(m_regions.count());
    int32_t to = m_selection;
    if (low == KeyCode::kPageForward || code == KeyCode::kRowForwardStep) {
        // Moving wraps round at both ends. With 3 links, forward from 2 or from no selection goes
        // to 0, and back from 0 or from no selection goes to 2.
        to = m_selection < 0 || m_selection + 1 >= count ? 0 : m_selection + 1;
    } else if (low == KeyCode::kPageBack || code == KeyCode::kRowBackStep) {
        to = m_selection <= 0 ? count - 1 : m_selection - 1;
    } else if (low == KeyCode::kEnter) {
        // With nothing selected the index is -1, which activateRegion ignores; the popup then
        // stays open.
        activateRegion(m_selection);
        return true;
    } else {
        hidePopup();
        return true;
    }
    // A region that is not placed (elided or not drawn yet) keeps the
    // selection where it was.
    if (to != m_selection && m_regions.at(static_cast<uint32_t>(to)).placed)
        moveSelection(to);
    return true;
}
