// The shopping cart of the reader application's usage log, driven by a
// program of the host's cart commands (add, remove, clear, submit, write the
// cart file where the save hook says) over names, titles and identifiers of
// the input, in the window's session over a book, with an interactions
// dictionary that the settings file names as the last book (so a submit
// searches it). After
// each step the cart holds what a plain list kept by the same rules holds,
// one message came for each item added, and the cart file's text reads back
// to the cart's name and items; a file the hook's path got holds that text.
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/layout/UsageLog.h"
#include "bookengine/session/BookWindow.h"
#include "bookengine/session/DesktopReaderHost.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderHostCart.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/session/ShoppingCart.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"
#include "tests/fixtures/vela/ByteWriter.h"
#include "tests/fixtures/vela/VelaBookWriter.h"
#include "tests/fuzz/support/ByteInput.h"
#include "tests/fuzz/support/FuzzFile.h"
#include "tests/fuzz/support/ReaderAppFuzz.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using fuzzsupport::ByteInput;
using fuzzsupport::check;

WideString wide(const std::u16string& units) {
    WideString out;
    out.assignUnits(static_cast<uint32_t>(units.size()), units.data());
    return out;
}

std::u16string unitsOf(const WideString& text) {
    return std::u16string(text.data(), text.length());
}

// A shell that counts the cart's messages and answers the save hook with the
// path the program chose (none: it refuses).
class CartHost : public DesktopReaderHost {
public:
    bool showMessageById(int32_t kind, int32_t textId, int32_t style) override {
        if (kind == 5017)
            messages.push_back(textId);
        return DesktopReaderHost::showMessageById(kind, textId, style);
    }
    bool cartFilePath(const WideString&, const WideString&, WideString& path) override {
        if (!savePath)
            return false;
        path = wide(*savePath);
        return true;
    }
    std::vector<int32_t> messages;
    std::optional<std::u16string> savePath;
};

// The interactions dictionary: its three indexes named by the header's
// further index fields.
std::string writeDictionary(const std::string& folder) {
    fixtures::BookIndexes spec;
    spec.indexes = fixtures::interactionIndexes();
    spec.headerFields = {{40, 0}, {44, 1}, {48, 2}};
    const std::string path = folder + "/interactions.prc";
    check(fixtures::writeBookWithIndexes(path, spec).written);
    return path;
}

struct Setup {
    std::string folder;
    ReaderApp app;
    CartHost* host = nullptr;
    PrimaryReadingSession* session = nullptr;
    UsageLog log;

    Setup() {
        folder = fuzzsupport::scratchPath("shopping-cart", "");
        std::filesystem::create_directories(folder);
        const std::string dictionary = writeDictionary(folder);
        host = new CartHost();
        session = fuzzsupport::startReaderApp(app, folder + "/settings.pws", host);
        attachUsageLog(app, &log);
        // A book shown (a removal reopens it), and the dictionary named as
        // the last book after it.
        fixtures::VelaBookSpec book;
        book.text = "<html><body><p>" + fixtures::generateProse(2000, 5) + "</p></body></html>";
        const fixtures::Bytes bytes = fixtures::buildVelaBook(book).file();
        const std::string shown = folder + "/book.prc";
        check(fuzzsupport::writeInput(shown, bytes.data(), bytes.size()));
        NavigateStatus status;
        check(session->navigate(wide(fuzzsupport::widePath(shown)), true, status));
        const std::u16string last = fuzzsupport::widePath(dictionary);
        check(app.settingsFile()->setLittleEndianText(252, last.data(),
                                                      static_cast<uint32_t>(last.size())) == 0);
    }
};

// The cart as a list kept by the cart's rules: a known title keeps its place
// and takes the identifier.
struct Model {
    std::optional<std::u16string> name; // made by the first operation
    std::vector<std::pair<std::u16string, std::u16string>> items;

    void make(const std::u16string& asked) {
        if (!name)
            name = asked;
    }
    bool add(const std::u16string& title, const std::u16string& identifier) {
        for (auto& item : items) {
            if (item.first != title)
                continue;
            const bool filledEmpty = !identifier.empty() && item.second.empty();
            item.second = identifier;
            return !filledEmpty;
        }
        items.emplace_back(title, identifier);
        return true;
    }
};

// The escaped text up to the first unit of the stop set, unescaped; false
// for an entity other than the four the cart file writes.
bool readEscaped(const std::u16string& text, size_t& at, char16_t stop, std::u16string& out) {
    out.clear();
    while (at < text.size() && text[at] != stop) {
        if (text[at] != u'&') {
            out += text[at++];
            continue;
        }
        static const std::pair<const char16_t*, char16_t> kEntities[] = {
            {u"&quot;", u'"'}, {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}};
        bool known = false;
        for (const auto& [entity, unit] : kEntities) {
            const std::u16string e(entity);
            if (text.compare(at, e.size(), e) == 0) {
                out += unit;
                at += e.size();
                known = true;
                break;
            }
        }
        if (!known)
            return false;
    }
    return at < text.size();
}

bool expect(const std::u16string& text, size_t& at, const char16_t* literal) {
    const std::u16string l(literal);
    if (text.compare(at, l.size(), l) != 0)
        return false;
    at += l.size();
    return true;
}

// The cart file's text read back: its name and items.
bool readCartText(const std::u16string& text, std::u16string& name,
                  std::vector<std::pair<std::u16string, std::u16string>>& items) {
    size_t at = 0;
    if (!expect(text, at, u"\xFEFF<?xml version=\"1.0\" ?>\r\n<cart name=\"") ||
        !readEscaped(text, at, u'"', name) || !expect(text, at, u"\">\r\n"))
        return false;
    items.clear();
    while (!expect(text, at, u"</cart>")) {
        std::u16string identifier;
        std::u16string title;
        if (expect(text, at, u"<item id=\"")) {
            if (!readEscaped(text, at, u'"', identifier) || !expect(text, at, u"\">"))
                return false;
        } else if (!expect(text, at, u"<item>")) {
            return false;
        }
        if (!readEscaped(text, at, u'<', title) || !expect(text, at, u"</item>\r\n"))
            return false;
        items.emplace_back(title, identifier);
    }
    return at == text.size();
}

// The engine writes a text only up to a NUL when the text needs escaping:
// such texts are not read back.
bool hasNul(const std::u16string& text) {
    return text.find(u'\0') != std::u16string::npos;
}

void checkCart(Setup& setup, const Model& model) {
    ShoppingCart* cart = static_cast<ShoppingCart*>(setup.log.cart());
    check((cart != nullptr) == model.name.has_value());
    if (!cart)
        return;
    check(unitsOf(cart->cartName()) == *model.name);
    check(cart->itemCount() == model.items.size());
    bool readable = !hasNul(*model.name);
    for (uint32_t i = 0; i < cart->itemCount(); ++i) {
        check(unitsOf(cart->items().names.at(i)) == model.items[i].first);
        check(unitsOf(cart->items().values.at(i)) == model.items[i].second);
        readable = readable && !hasNul(model.items[i].first) && !hasNul(model.items[i].second);
    }
    std::u16string text;
    check(cart->fileText(text));
    if (!readable)
        return;
    std::u16string name;
    std::vector<std::pair<std::u16string, std::u16string>> items;
    check(readCartText(text, name, items));
    check(name == *model.name && items == model.items);
}

std::u16string nameOf(ByteInput& in) {
    const uint8_t which = in.byte();
    if (which < 0x80)
        return u"interactions";
    if (which < 0xA0)
        return u"";
    return in.units(40);
}

// The file's bytes as 16-bit little-endian units.
std::u16string fileUnits(const std::string& path) {
    std::u16string units;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return units;
    int low = 0;
    while ((low = std::fgetc(file)) != EOF) {
        const int high = std::fgetc(file);
        units += static_cast<char16_t>(low | ((high == EOF ? 0 : high) << 8));
    }
    std::fclose(file);
    return units;
}

void step(ByteInput& in, Setup& setup, Model& model) {
    ReaderHostCart& commands = setup.host->cart();
    const std::u16string name = nameOf(in);
    switch (in.byte() % 6) {
    case 0: {
        const std::u16string title = in.units(40);
        const std::u16string identifier = in.units(40);
        const size_t before = setup.host->messages.size();
        model.make(name);
        const bool added = model.add(title, identifier);
        check(commands.addCartItem(wide(name), wide(title), wide(identifier)) == added);
        check(setup.host->messages.size() == before + (added ? 1 : 0));
        if (added)
            check(setup.host->messages.back() == (*model.name == u"interactions" ? 5141 : 5140));
        break;
    }
    case 1: {
        const int32_t index = static_cast<int8_t>(in.byte());
        model.make(name);
        const bool removed = index >= 0 && static_cast<size_t>(index) < model.items.size();
        if (removed)
            model.items.erase(model.items.begin() + index);
        check(commands.removeCartItem(wide(name), index) == removed);
        break;
    }
    case 2:
        model.make(name);
        model.items.clear();
        check(commands.clearCart(wide(name)));
        break;
    case 3: {
        const std::u16string title = in.units(40);
        if (name == u"interactions")
            model.make(name);
        check(commands.submitCart(wide(name), wide(title)) == (name == u"interactions"));
        break;
    }
    case 4: {
        // The hook's path: a file of the folder, one in a missing folder, a
        // folder, or none.
        const uint8_t where = in.byte() % 4;
        const std::string path = setup.folder + (where == 0   ? "/cart.xml"
                                                 : where == 1 ? "/missing/cart.xml"
                                                              : "");
        if (where == 3)
            setup.host->savePath.reset();
        else
            setup.host->savePath = fuzzsupport::widePath(path);
        std::remove((setup.folder + "/cart.xml").c_str());
        model.make(name);
        const bool written = commands.writeCartFile(wide(name), wide(in.units(40)));
        check(written == (where == 0));
        if (written) {
            std::u16string text;
            check(static_cast<ShoppingCart*>(setup.log.cart())->fileText(text));
            check(fileUnits(path) == text);
            check(!std::filesystem::exists(path + ".tmp"));
        }
        break;
    }
    default:
        // The shown page reopened, as a removal does.
        setup.session->reloadDocument();
        break;
    }
    checkCart(setup, model);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup* setup = new Setup();
    ByteInput in{data, size};
    Model model;
    setup->log.setCart(nullptr);
    setup->host->messages.clear();
    for (uint32_t steps = 0; steps < 64 && !in.done(); ++steps)
        step(in, *setup, model);
    return 0;
}
