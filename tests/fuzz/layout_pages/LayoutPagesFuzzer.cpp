// Arbitrary HTML laid out page by page to its end on a window with fixed
// metrics, in one of two view sizes with one, two or three columns. The
// first byte picks the view, the tokenizer's table options and the columns;
// every page must start after the one before it, and no edit may work at a
// mark that its list no longer matches.
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "tests/bookengine/layout/FixedMetricsWindow.h"
#include "tests/fuzz/support/FuzzFile.h"
#include "tests/fuzz/support/MarkupFuzz.h"

namespace {

// A source that seeks, as a book's text does.
class SeekingSource : public markuptest::CountingSource {
public:
    using CountingSource::CountingSource;
    bool cannotSeek() override { return false; }
};

void layOutToTheEnd(BookSource& source, const Rect& view, uint32_t columns, bool needInline) {
    HtmlTokenizer tokenizer;
    tokenizer.setTablesNeedInline(needInline);
    tokenizer.open(&source, 0);
    MeasuringWindow window;
    LayoutContext context;
    context.setWindow(&window);
    context.attachTokenizer(&tokenizer);
    context.setContentSource(nullptr, &source);
    context.setViewRect(view);
    context.setColumnCount(columns);
    context.setColumnGap(8);
    ElementState settings;
    settings.style.sizeStep = kTestFontSize;
    context.applySettings(settings);
    if (context.open()) {
        uint32_t position = context.firstPageStart();
        for (uint32_t page = 0; page < 2000; ++page) {
            context.setCurrentPosition(position);
            if (!context.layoutNextPage(position, false))
                break;
            const PageRecord* next = context.findPageRecord(position, 2);
            if (!next)
                break;
            fuzzsupport::check(next->start > position);
            position = next->start;
        }
    }
    context.releaseSources();
    tokenizer.close();
}

// An edit or read at a mark that its list no longer matches is a finding,
// even where the layout's guards would give the step up safely.
void staleMark(const char*, int32_t, uint32_t, uint32_t) {
    fuzzsupport::check(false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 32768)
        return 0;
    // One edit in 32 checked: a full check of every edit would make the
    // long inputs quadratic.
    DisplayList::setStaleMarkReporter(&staleMark, 32);
    const std::u16string text = fuzzsupport::unitsOf(data + 1, size - 1);
    SeekingSource source(text, fuzzsupport::chunkStep(data, size), 2);
    const Rect views[2] = {Rect(0, 0, 200, 160), Rect(0, 0, 600, 800)};
    const Rect& view = views[data[0] & 1];
    const uint32_t columns = 1 + (data[0] >> 2) % 3;
    layOutToTheEnd(source, view, columns, (data[0] & 2) != 0);
    fuzzsupport::check(source.live() == 0 && source.badReleases() == 0);
    return 0;
}
