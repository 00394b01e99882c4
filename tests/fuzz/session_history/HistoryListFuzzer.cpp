// The reading history kept in a user database made of the input: its rows
// walked from the newest to the oldest and back, each row's headword,
// display text, book name and address read, then one more visit recorded
// and the database saved. The rows name their book by address; the seeds'
// rows name "oeb:database?name=fuzzdictionary#", which the name resolver
// maps to a dictionary book written once per process. The files live in
// memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bookengine/base/WideString.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/session/HistoryList.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"
#include "tests/fuzz/support/FuzzFile.h"

namespace {

using fuzzsupport::check;

// "pagewisp_history" is the input; "fuzzdictionary", with whatever
// follows it, the dictionary book with the same suffix.
class HistoryResolver : public DocumentNameResolver {
public:
    HistoryResolver(std::u16string history, std::u16string dictionary)
        : m_history(std::move(history)), m_dictionary(std::move(dictionary)) {}
    bool resolveName(const WideString& name, WideString& address) override {
        const std::u16string text(name.data(), name.length());
        static const std::u16string kDictionary = u"fuzzdictionary";
        if (text == u"pagewisp_history")
            return address.assign(WideString(m_history.c_str()));
        if (text.compare(0, kDictionary.size(), kDictionary) == 0)
            return address.assign(
                WideString((m_dictionary + text.substr(kDictionary.size())).c_str()));
        return false;
    }

private:
    std::u16string m_history;
    std::u16string m_dictionary;
};

struct Setup {
    std::string history;
    std::string dictionary;
    int32_t table = 0;

    Setup() {
        dictionary = fuzzsupport::scratchPath("history-dictionary", ".vela");
        const fixtures::DictionaryBook written = fixtures::writeDictionaryBook(dictionary);
        check(written.written);
        table = written.records[fixtures::kDictMain];
        history = fuzzsupport::scratchPath("history", ".ebase");
    }
};

volatile uint32_t g_sink = 0;

void readRow(HistoryList& list, CollectionPosition row) {
    WideString text;
    list.entryText(row, text);
    g_sink = g_sink + text.length();
    list.formattedText(row, 0, text);
    list.shortIdentifier(row, 0, text);
    list.rowAddress(row, 0, text);
    g_sink = g_sink + text.length();
    const int32_t number = list.encodePosition(row);
    const CollectionPosition back = list.decodePosition(number);
    check(back.isEntry() && list.encodePosition(back) == number);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (128u << 10))
        return 0;
    static const Setup* setup = new Setup();
    if (!fuzzsupport::writeInput(setup->history, data, size))
        return 0;
    HistoryResolver resolver(fuzzsupport::widePath(setup->history),
                             fuzzsupport::widePath(setup->dictionary));
    ContentSourceManager manager;
    manager.nameResolver = &resolver;
    HistoryList* list = new HistoryList(&manager);
    if (!list->open()) {
        const int32_t count = list->count();
        int32_t index = 0;
        for (CollectionPosition p = list->next(CollectionPosition::start());
             p.isEntry() && index < 256; p = list->next(p), ++index) {
            check(list->indexOf(p) == index);
            readRow(*list, p);
        }
        check(index == count || index == 256);
        int32_t steps = 0;
        for (CollectionPosition p = list->previous(CollectionPosition::end());
             p.isEntry() && steps < 16; p = list->previous(p), ++steps)
            readRow(*list, p);
        list->addEntry(WideString(u"oeb:database?name=fuzzdictionary#"), setup->table,
                       static_cast<int32_t>(size % 40));
        check(list->count() <= count + 1);
        list->saveIfChanged();
    }
    list->release();
    return 0;
}
