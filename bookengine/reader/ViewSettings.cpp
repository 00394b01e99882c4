/*
 * Compares colours, copies display settings from one object to another and decides whether a set
 * of them can be laid out. Copying goes through the virtual getters, so the source may be any
 * implementation of the interface. The setters store what they are given, so unusable numbers can
 * stand in an object until checkViewSettings weighs the sizes against each other.
 * isValidViewSettings applies the same rules and keeps only the answer.
 */
#include "bookengine/reader/ViewSettings.h"

#include "bookengine/base/TextPaths.h" // isKnownFontName

namespace {
const char16_t kEmptyText[] = u"";

const char16_t* textOrEmpty(const WideCString& text) {
    // A name's buffer is null after a failed allocation; the static empty text keeps the getters
    // from ever returning null.
    return text.text() ? text.text() : kEmptyText;
}
} // namespace

bool Color::equals(IColor& a, IColor& b) {
    return a.red() == b.red() && a.green() == b.green() && a.blue() == b.blue();
}

const char16_t* ViewSettings::fontName() {
    return textOrEmpty(m_fontName);
}
const char16_t* ViewSettings::secondFontName() {
    return textOrEmpty(m_secondFontName);
}

void ViewSettings::setFontName(const char16_t* name) {
    m_fontName.assign(name);
}
void ViewSettings::setSecondFontName(const char16_t* name) {
    m_secondFontName.assign(name);
}

void ViewSettings::assign(IViewSettings& source) {
    // Both sides are addresses of the IViewSettings base, so an object is recognised as itself
    // when it comes in through the interface.
    if (&source == static_cast<IViewSettings*>(this))
        return;
    m_mode = source.mode();
    m_horizontalMargin = source.horizontalMargin();
    m_verticalMargin = source.verticalMargin();
    m_layoutValue0 = source.layoutValue0();
    m_fontSize = source.fontSize();
    // WideCString::assign leaves a name that is already its own buffer alone
    // and turns a null name into the empty text.
    m_fontName.assign(source.fontName());
    m_secondFontName.assign(source.secondFontName());
    IColor& first = source.firstColor();
    // The colour objects stay in place and only their values change, so references obtained
    // earlier from firstColor() remain valid and show the new colour.
    m_firstColor.set(first.red(), first.green(), first.blue());
    IColor& second = source.secondColor();
    m_secondColor.set(second.red(), second.green(), second.blue());
    IColor& third = source.thirdColor();
    m_thirdColor.set(third.red(), third.green(), third.blue());
    m_width = source.width();
    m_height = source.height();
    m_columnCount = source.columnCount();
    m_columnGap = source.columnGap();
    m_layoutValueA1 = source.layoutValueA1();
    m_layoutValueA2 = source.layoutValueA2();
    m_layoutValueB1 = source.layoutValueB1();
    m_layoutValueB2 = source.layoutValueB2();
}

bool checkViewSettings(IViewSettings& settings, WideCString& message) {
    // A broken rule only clears this flag, and the checks go on to the next one.
    bool ok = true;
    const int64_t width = settings.width();
    const int64_t height = settings.height();
    const int64_t hMargin = settings.horizontalMargin();
    const int64_t vMargin = settings.verticalMargin();
    const int64_t columns = settings.columnCount();
    const int64_t gap = settings.columnGap();

    if (width <= 0 || height <= 0)
        ok = false;
    if (settings.layoutValue0() < 0)
        ok = false;
    // A NaN size fails this test too.
    if (!(settings.fontSize() > 0.0f))
        ok = false;
    if (!isKnownFontName(settings.fontName()) || !isKnownFontName(settings.secondFontName()))
        ok = false;
    if (hMargin < 0 || vMargin < 0)
        ok = false;
    if (columns <= 0 || columns > 255)
        ok = false;
    if (gap < 0)
        ok = false;
    const int32_t mode = settings.mode();
    if (mode < 0 || mode > 3)
        ok = false;
    // 64-bit arithmetic: 32-bit inputs cannot overflow any of these sums.
    const int64_t gaps = (columns - 1) * gap;
    // The last test leaves at least one pixel per column. With width 100, margins of 30, three
    // columns and a gap of 19, the gaps take 38, less than the 40 between the margins, but 38 + 60
    // + 3 = 101 exceeds 100 and the settings fail.
    if (!(2 * hMargin < width) || !(gaps < width - 2 * hMargin) ||
        !(gaps + 2 * hMargin + columns <= width))
        ok = false;
    if (!(2 * vMargin < height))
        ok = false;
    if (settings.layoutValueA1() < 0 || settings.layoutValueA2() < 0 ||
        settings.layoutValueB1() < 0)
        ok = false;
    if (settings.layoutValueB2() < 0)
        return false;

    if (!ok)
        return false;
    // Appended, so text already in the message stays in front. The result of the append is not
    // looked at: without memory the message stays unchanged and the settings still pass.
    message.append(WideCString(u"Settings:OK;"));
    return true;
}

bool isValidViewSettings(IViewSettings& settings) {
    WideCString discarded;
    return checkViewSettings(settings, discarded);
}
