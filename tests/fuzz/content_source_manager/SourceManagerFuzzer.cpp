// The content-source manager asked for what a book's pages and links ask
// it for, one request a line of the input (Latin-1): addresses opened
// (books, pages inside them, script pages that write their query or send
// the reader elsewhere, plain files, user databases, redirect and database
// names, cart documents), texts set relative to the last address,
// pictures named by link text and record number, resources named by an
// address's fragment, and cart items looked up in the interactions of the
// book the settings name last. A line's first character chooses:
//   o  open the address            t  openSourceByText
//   i  openImage (digits, a blank, then the link text)
//   r  openResourceByUrl           d  openUserDatabase
//   c  add an item to the cart and look the cart up
// Every source opened is read a little and released.
#include "bookengine/base/BookResource.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/content/EbaseDatabase.h"
#include "bookengine/layout/UsageLog.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptValue.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"
#include "tests/fixtures/dictionary/TitleCart.h"
#include "tests/fuzz/support/FuzzFile.h"
#include "tests/fuzz/support/Latin1Text.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using fixtures::bytesOf;
using fuzzsupport::check;
using fuzzsupport::latin1Text;

// The pages of the book, each a named entry of type 2 ("<% %>") or 3.
const struct {
    const char* key;
    const char* text;
    uint32_t type;
} kPages[] = {
    {"go.asp", "<%@Language=Javascript%><% Response.Redirect(Request.QueryString(\"to\")); %>", 2},
    {"plain.js",
     "Response.Write(\"<html><body>\" + Request.QueryString(\"w\") + \"</body></html>\");", 3},
    {"self.asp",
     "<%@Language=Javascript%><% n = Request.QueryString(\"n\") * 1; if (n < 3) "
     "Response.Redirect(\"self.asp?n=\" + (n + 1)); else Response.Write(\"<p>done</p>\"); %>",
     2},
    {"write.asp",
     "<%@Language=Javascript%><html><body><p>a</p><% Response.Write(Request.QueryString(\"w\")); "
     "Session.Contents(\"w\") = Request.QueryString(\"w\"); %></body></html>",
     2},
};

// The book: its pages, two picture records, and the interaction indexes.
void writeBook(const std::string& path) {
    fixtures::IndxSpec pages;
    pages.tags = {
        {69, 1, 0x01, 0}, {5, 1, 0x02, 0}, {70, 1, 0x04, 0}, {101, 2, 0x08, 0}, {0, 0, 0, 1}};
    pages.collationTable = fixtures::identityCollation();
    std::string text = "<html><body><p>The book <img recindex=\"1\"></p></body></html>";
    for (const auto& page : kPages) {
        const uint32_t start = static_cast<uint32_t>(text.size());
        text += page.text;
        const uint32_t length = static_cast<uint32_t>(text.size()) - start;
        pages.entries.push_back(
            {bytesOf(page.key), fixtures::tagData({0x0F}, {page.type, 0, 0, start, length})});
    }
    fixtures::BookIndexes spec;
    spec.indexes = fixtures::interactionIndexes();
    spec.indexes.push_back(fixtures::writeIndxRecords(pages));
    spec.headerFields = {{40, 0}, {44, 1}, {48, 2}, {216, 3}};
    spec.text = text;
    spec.images = {bytesOf("GIF89a\x01\x00\x01\x00\x00\x00\x00;"), bytesOf("BM")};
    fixtures::writeBookWithIndexes(path, spec);
}

// The folder the addresses lead into: the book, a page and a text file, a
// saved user database, and the settings file that names the book last.
struct Folder {
    std::string path = fuzzsupport::scratchPath("sources", "");
    AnnotationFile* settings = nullptr;

    Folder() {
        std::filesystem::create_directories(path);
        writeBook(path + "/book.vela");
        const char page[] = "<html><body><p>page</p><img src=\"book.vela$1\"></body></html>";
        fuzzsupport::writeInput(path + "/page.htm", reinterpret_cast<const uint8_t*>(page),
                                sizeof page - 1);
        fuzzsupport::writeInput(path + "/note.txt", reinterpret_cast<const uint8_t*>("note"), 4);
        EbaseDatabase* words = new EbaseDatabase();
        OebUrl url;
        if (OebUrl::setFromText(url, latin1Text(path + "/words.ebase")))
            words->setAddress(url);
        words->createTable(WideString(u"t"));
        words->save();
        words->release();
        settings = new AnnotationFile();
        std::filesystem::remove(path + "/settings.pws");
        if (!settings->openSettings(EncodedString((path + "/settings.pws").c_str()), false)) {
            const WideString last = latin1Text(path + "/book.vela");
            settings->setLittleEndianText(252, last.data(), last.length());
        }
    }
};

// The names that redirect and database addresses stand for.
class Names : public DocumentNameResolver {
public:
    explicit Names(const std::string& folder) : m_folder(folder) {}
    bool resolveName(const WideString& name, WideString& address) override {
        const char* const known[][2] = {{"book", "/book.vela"},
                                        {"page", "/page.htm"},
                                        {"words", "/words.ebase"},
                                        {"new", "/new.ebase"},
                                        {"write", "/book.vela/write.asp?w=named"}};
        for (const auto& entry : known)
            if (name.compare(WideString(latin1Text(entry[0]))) == 0)
                return address.assign(latin1Text(m_folder + entry[1]));
        return false;
    }

private:
    std::string m_folder;
};

using fixtures::TitleCart;

UsageLogCart* makeCart(const WideString& name) {
    return new TitleCart(name);
}

void read(ContentSource* source) {
    if (!source)
        return;
    WideString title;
    source->title(title);
    if (MarkupTokenizer* tokenizer = source->createTokenizer(0)) {
        for (int i = 0; i < 256 && tokenizer->nextToken() != kHtmlTokenEnd; ++i)
            tokenizer->tokenKind();
        source->releaseTokenizer(tokenizer);
    }
    source->release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Folder folder;
    if (size > 4096)
        return 0;
    ScriptValueStore store;
    GenericPlatform platform;
    Names names(folder.path);
    UsageLog log;
    log.setCartMaker(makeCart);
    ContentSourceManager manager;
    manager.valueStore = &store;
    manager.platform = &platform;
    manager.nameResolver = &names;
    manager.usageLog = &log;
    manager.settingsFile = folder.settings;

    // Addresses are set relative to the book; texts and pictures relative
    // to the address opened last, as a page's links are.
    OebUrl root;
    check(OebUrl::setFromText(root, latin1Text(folder.path + "/book.vela")));
    OebUrl last = root;
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    for (int line = 0; line < 32 && at < input.size(); ++line) {
        size_t end = input.find('\n', at);
        if (end == std::string::npos)
            end = input.size();
        const char op = input[at];
        const std::string rest = input.substr(at + 1, end - at - 1);
        at = end + 1;
        switch (op) {
        case 't':
            if (BookResource* resource = manager.openSourceByText(last, latin1Text(rest), 0))
                resource->release();
            break;
        case 'i': {
            const size_t blank = rest.find(' ');
            const std::string digits = rest.substr(0, blank);
            int32_t number = -1;
            if (!digits.empty() && digits.size() < 6 &&
                digits.find_first_not_of("0123456789") == std::string::npos)
                number = std::stoi(digits);
            OebUrl opened;
            const std::string link = blank == std::string::npos ? "" : rest.substr(blank + 1);
            if (BookResource* resource = manager.openImage(last, latin1Text(link), number, &opened))
                resource->release();
            break;
        }
        case 'c':
            if (auto* cart = static_cast<TitleCart*>(log.cart())) {
                cart->titles.append(latin1Text(rest));
                manager.findCartInteractions(*cart);
            }
            break;
        default: {
            OebUrl url;
            if (!OebUrl::setFromText(url, latin1Text(rest), &root))
                break;
            if (op == 'r') {
                if (BookResource* resource = manager.openResourceByUrl(url, 0))
                    resource->release();
            } else if (op == 'd') {
                read(manager.openUserDatabase(url));
            } else {
                OpenStatus status;
                bool flag = false;
                ContentSource* source = manager.open(url, 0, &flag, &status);
                if (source && url.kind != OebUrl::kEmpty)
                    last = url;
                read(source);
            }
            break;
        }
        }
    }
    return 0;
}
