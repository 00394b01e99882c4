// A page of markup (the input after its first byte, one unit a byte) laid
// out with its forms on a window with fixed metrics, its first pages at
// most. Every form field the pages made (inputs, check boxes, buttons,
// select lists and drop-downs, hidden fields) is then asked what a reader
// and the session ask: its saved state, which must restore to itself, a
// state made of the input restored, its submit value; a select list has an
// option chosen. Each form is submitted, reset and saved and loaded. The
// first byte chooses the view size and which option and state are used.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bookengine/base/ByteStream.h"
#include "bookengine/layout/DisplayList.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/PageRecord.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/session/FormField.h"
#include "bookengine/session/HtmlForm.h"
#include "bookengine/session/SelectListField.h"
#include "tests/bookengine/layout/FixedMetricsWindow.h"
#include "tests/fuzz/support/FuzzFile.h"
#include "tests/fuzz/support/MarkupFuzz.h"

namespace {

using fuzzsupport::check;

class SeekingSource : public markuptest::CountingSource {
public:
    using CountingSource::CountingSource;
    bool cannotSeek() override { return false; }
};

// Scripts fail, addresses are not opened, there is no reader.
class QuietHost : public FormListHost {
public:
    bool runFormScript(const FormScriptElement&, const WideString&, const Point&,
                       WideString*) override {
        return false;
    }
    bool navigateTo(const WideString& address) override {
        addresses += address.length();
        return false;
    }
    bool readerIdentifier(WideString&) override { return false; }
    ReaderHost* formReaderHost() override { return nullptr; }
    uint32_t addresses = 0;
};

void collectFields(const PageRecord* record, std::vector<FormField*>& fields) {
    if (!record || !record->list)
        return;
    for (DisplayListMark m(record->list.get()); !m.atEnd(); m.next()) {
        if (m.currentKind() != kDisplayEmbeddedItem)
            continue;
        if (auto* field = dynamic_cast<FormField*>(m.entryOf<EmbeddedItem>()->object.get()))
            fields.push_back(field);
    }
}

void askField(FormField& field, const WideString& stateOfInput, uint8_t choice) {
    WideString state;
    if (field.stateText(state)) {
        // What a field saves it takes back as it was.
        check(field.restoreState(state));
        WideString again;
        check(field.stateText(again) && again == state);
    }
    field.restoreState(stateOfInput);
    field.stateText(state);
    WideString value;
    if (field.isSuccessful())
        field.submitValue(choice & 1 ? 65001 : 1252, value);
    field.acceptsInput();
    field.isMasked();
    if (auto* list = dynamic_cast<SelectListField*>(&field)) {
        const int32_t count = static_cast<int32_t>(list->optionCount());
        list->select(count ? choice % (count + 2) - 1 : -1);
        list->stateText(state);
        if (count > 0)
            list->itemChosen(CollectionPosition::at(choice % count));
        list->submitValue(65001, value);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 16384)
        return 0;
    const uint8_t choice = data[0];
    std::u16string text;
    for (size_t i = 1; i < size; ++i)
        text += static_cast<char16_t>(data[i]);
    // The last line of the page, as a state to restore.
    const size_t lastLine = text.rfind(u'\n');
    const WideString stateOfInput(
        lastLine == std::u16string::npos ? u"" : text.substr(lastLine + 1).c_str());

    SeekingSource source(text, 1 + choice % 29, 2);
    QuietHost host;
    HtmlFormList forms;
    forms.setHost(&host);
    {
        HtmlTokenizer tokenizer;
        tokenizer.open(&source, 0);
        MeasuringWindow window;
        LayoutContext context;
        context.setWindow(&window);
        context.attachTokenizer(&tokenizer);
        context.setContentSource(nullptr, &source);
        context.setViewRect(choice & 0x80 ? Rect(0, 0, 600, 800) : Rect(0, 0, 200, 160));
        context.setFormList(&forms);
        ElementState settings;
        settings.style.sizeStep = kTestFontSize;
        context.applySettings(settings);
        std::vector<FormField*> fields;
        if (context.open()) {
            uint32_t position = context.firstPageStart();
            for (uint32_t page = 0; page < 3; ++page) {
                context.setCurrentPosition(position);
                if (!context.layoutNextPage(position, false))
                    break;
                collectFields(context.findPageRecord(position, 0), fields);
                const PageRecord* next = context.findPageRecord(position, 2);
                if (!next || next->start <= position)
                    break;
                position = next->start;
            }
            for (FormField* field : fields)
                askField(*field, stateOfInput, choice);
            for (uint32_t i = 0; i < forms.formCount(); ++i) {
                HtmlForm* form = forms.form(i);
                form->isUnchanged();
                form->submit();
                ByteStream saved;
                if (form->saveState(saved)) {
                    saved.rewind();
                    form->loadState(saved);
                }
                form->reset();
            }
        }
        context.releaseSources();
        tokenizer.close();
    }
    forms.releaseForms(0);
    check(source.live() == 0 && source.badReleases() == 0);
    return 0;
}
