// The shopping cart in the usage log: its items, the cart file written
// through a temporary file, the host's cart operations with a shell that
// hears messages and answers the save hook, and a submit and a reload in a
// reading session of the reader application.

#include "bookengine/session/ShoppingCart.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/layout/UsageLog.h"
#include "bookengine/reader/ReaderClientCallbacks.h"
#include "bookengine/session/BookWindow.h"
#include "bookengine/session/DesktopReaderHost.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReadingSession.h"
#include "tests/bookengine/session/SessionTestSupport.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"
#include "tests/fixtures/vela/ByteWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

WideString wide(const std::u16string& text) {
    return WideString(text.c_str());
}

WideString text(const std::string& utf8) {
    WideString out;
    out.fromUtf8(utf8);
    return out;
}

std::string fileBytes(const std::string& path) {
    fixtures::Bytes bytes = fixtures::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The text as the cart file stores it: UTF-16 little-endian.
std::string littleEndian(const std::u16string& text) {
    std::string out;
    for (char16_t unit : text) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
    return out;
}

TEST(Cart, ItemsKeepOnePlacePerTitle) {
    ShoppingCart cart(wide(u"herbs"));
    EXPECT_TRUE(cart.addItem(wide(u"sage"), WideString()));
    // A known title takes the identifier: false when it filled an empty one.
    EXPECT_FALSE(cart.addItem(wide(u"sage"), wide(u"7")));
    EXPECT_TRUE(cart.addItem(wide(u"mint"), wide(u"8")));
    EXPECT_TRUE(cart.addItem(wide(u"sage"), WideString()));
    ASSERT_EQ(cart.itemCount(), 2u);
    EXPECT_EQ(cart.itemTitles().at(0).compare(wide(u"sage")), 0);
    EXPECT_TRUE(cart.items().values.at(0).isEmpty());
    EXPECT_FALSE(cart.removeItem(2));
    EXPECT_TRUE(cart.removeItem(0));
    EXPECT_TRUE(cart.removeItem(0));
    EXPECT_EQ(cart.itemCount(), 0u);
    EXPECT_FALSE(cart.clear());
    EXPECT_EQ(cart.cartName().compare(wide(u"herbs")), 0);
}

TEST(Cart, TheLogMakesItsCartUnderTheFirstName) {
    UsageLog log;
    EXPECT_EQ(log.cartNamed(wide(u"a")), nullptr); // nothing installed to make one
    ShoppingCart* cart = ShoppingCart::of(&log, wide(u"interactions"));
    ASSERT_NE(cart, nullptr);
    EXPECT_TRUE(cart->isInteractions());
    EXPECT_EQ(ShoppingCart::of(&log, wide(u"other")), cart);
    EXPECT_TRUE(cart->isInteractions());
    EXPECT_EQ(ShoppingCart::of(nullptr, wide(u"x")), nullptr);
}

class CartFile : public ::testing::Test {
protected:
    std::string path(const char* name) const { return folder.path(name); }
    fixtures::TempFolder folder;
};

TEST_F(CartFile, IsUtf16XmlWithEscapedTexts) {
    ShoppingCart empty(wide(u"x"));
    ASSERT_TRUE(empty.writeFile(text(path("empty.xml"))));
    EXPECT_EQ(fileBytes(path("empty.xml")),
              "\xFF\xFE" +
                  littleEndian(u"<?xml version=\"1.0\" ?>\r\n<cart name=\"x\">\r\n</cart>"));

    ShoppingCart cart(wide(u"a \"b\""));
    cart.addItem(wide(u"salt & pepper"), wide(u"<1>"));
    cart.addItem(wide(u"caf\u00E9"), WideString());
    ASSERT_TRUE(cart.writeFile(text(path("cart.xml"))));
    EXPECT_EQ(fileBytes(path("cart.xml")),
              "\xFF\xFE" + littleEndian(u"<?xml version=\"1.0\" ?>\r\n"
                                        u"<cart name=\"a &quot;b&quot;\">\r\n"
                                        u"<item id=\"&lt;1&gt;\">salt &amp; pepper</item>\r\n"
                                        u"<item>caf\u00E9</item>\r\n"
                                        u"</cart>"));
    EXPECT_FALSE(std::filesystem::exists(path("cart.xml") + ".tmp"));
    // A folder that does not exist: nothing is written.
    EXPECT_FALSE(cart.writeFile(text(path("none/cart.xml"))));
}

TEST_F(CartFile, AWriteThatFailsKeepsThePreviousFile) {
    ShoppingCart small(wide(u"x"));
    small.addItem(wide(u"one"), WideString());
    ASSERT_TRUE(small.writeFile(text(path("cart.xml"))));
    const std::string before = fileBytes(path("cart.xml"));

    ShoppingCart large(wide(u"x"));
    for (int i = 0; i < 50; ++i)
        large.addItem(wide(u"an item with a long title " + std::u16string(1, u'A' + i % 26) +
                           std::u16string(1, u'a' + i / 26)),
                      WideString());
    // Files may grow to 256 bytes only: the writes past that fail.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool written = large.writeFile(text(path("cart.xml")));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(written);
    EXPECT_EQ(fileBytes(path("cart.xml")), before);
    EXPECT_FALSE(std::filesystem::exists(path("cart.xml") + ".tmp"));
}

// The desktop shell with its messages heard and a save hook that answers
// a path of its own (or refuses, when empty).
class CartHost : public DesktopReaderHost {
public:
    bool showMessageById(int32_t kind, int32_t textId, int32_t) override {
        messages.emplace_back(kind, textId);
        return true;
    }
    bool cartFilePath(const WideString&, const WideString& suggested, WideString& path) override {
        suggestions.push_back(suggested);
        return !savePath.empty() && path.assign(text(savePath));
    }
    std::vector<std::pair<int32_t, int32_t>> messages;
    std::vector<WideString> suggestions;
    std::string savePath;
};

TEST_F(CartFile, TheHostsOperationsWorkOnTheLogsCart) {
    CartHost host;
    // Without a usage log nothing is done.
    EXPECT_FALSE(host.cart().addCartItem(wide(u"c"), wide(u"t"), WideString()));
    EXPECT_FALSE(host.cart().clearCart(wide(u"c")));
    EXPECT_FALSE(host.cart().writeCartFile(wide(u"c"), text(path("c.xml"))));
    EXPECT_TRUE(host.messages.empty());

    UsageLog log;
    host.setUsageLog(&log);
    EXPECT_TRUE(host.cart().addCartItem(wide(u"interactions"), wide(u"aspirin"), WideString()));
    EXPECT_FALSE(host.cart().addCartItem(wide(u"other"), wide(u"aspirin"), wide(u"7")));
    EXPECT_TRUE(host.cart().addCartItem(wide(u"other"), wide(u"beer"), wide(u"8")));
    // One message per add that answered true; the cart kept its first name.
    EXPECT_EQ(host.messages,
              (std::vector<std::pair<int32_t, int32_t>>{{5017, 5141}, {5017, 5141}}));
    EXPECT_FALSE(host.cart().removeCartItem(wide(u"x"), 2));
    EXPECT_FALSE(host.cart().removeCartItem(wide(u"x"), -1));
    EXPECT_TRUE(host.cart().removeCartItem(wide(u"x"), 1));

    // The file goes only where the save hook says.
    EXPECT_FALSE(host.cart().writeCartFile(wide(u"x"), text(path("asked.xml"))));
    EXPECT_FALSE(std::filesystem::exists(path("asked.xml")));
    host.savePath = path("chosen.xml");
    EXPECT_TRUE(host.cart().writeCartFile(wide(u"x"), text(path("asked.xml"))));
    EXPECT_FALSE(std::filesystem::exists(path("asked.xml")));
    EXPECT_NE(fileBytes(path("chosen.xml")).find(littleEndian(u"<item id=\"7\">aspirin</item>")),
              std::string::npos);
    ASSERT_EQ(host.suggestions.size(), 2u);

    EXPECT_TRUE(host.cart().clearCart(wide(u"x")));
    EXPECT_EQ(ShoppingCart::of(&log, WideString())->itemCount(), 0u);
    // Only the "interactions" cart is submitted, and only in a session.
    EXPECT_FALSE(host.cart().submitCart(wide(u"other"), wide(u"t")));
    EXPECT_FALSE(host.cart().submitCart(wide(u"interactions"), wide(u"t")));

    // The program's own shell refuses the save hook.
    DesktopReaderHost desktop;
    desktop.setUsageLog(&log);
    EXPECT_FALSE(desktop.cart().writeCartFile(wide(u"x"), text(path("desk.xml"))));
    EXPECT_FALSE(std::filesystem::exists(path("desk.xml")));
}

// A client that hears the addresses the session is sent to and keeps it
// where it is.
class AddressLog : public ReaderClientCallbacks {
public:
    AddressLog() : ReaderClientCallbacks(nullptr, nullptr, 0) {}
    bool navigationFilter(const WideString& address) override {
        std::string text;
        address.toUtf8(text);
        addresses.push_back(text);
        return !stop;
    }
    std::vector<std::string> addresses;
    bool stop = true;
};

class CartSession : public sessiontest::BookFolderTest {
protected:
    void SetUp() override {
        BookFolderTest::SetUp();
        ASSERT_FALSE(createReaderApp(&app));
        ASSERT_FALSE(openBookInApp(&app, new SessionHostObject()));
        session = app.mainSession();
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(session->start(true));
        attachUsageLog(app, &log);
        host = app.mainWindow()->host();
    }
    void TearDown() override {
        session->registerClientCallbacks(nullptr, 0);
        BookFolderTest::TearDown();
    }
    UsageLog log;
    ReaderApp app;
    PrimaryReadingSession* session = nullptr;
    ReaderHost* host = nullptr;
    AddressLog client;
};

TEST_F(CartSession, SubmittingSendsTheEncodedTitleToTheCartDocument) {
    EXPECT_EQ(app.sources()->usageLog, &log);
    EXPECT_EQ(host->usageLog(), &log);
    session->registerClientCallbacks(&client, 0);
    ASSERT_TRUE(host->cart().addCartItem(wide(u"interactions"), wide(u"aspirin"), WideString()));
    EXPECT_TRUE(host->cart().submitCart(wide(u"interactions"), wide(u"a&b#c$d?e f+g")));
    ASSERT_EQ(client.addresses.size(), 1u);
    EXPECT_EQ(client.addresses[0],
              "oeb:cart?name=interactions&action=submit&title=a%26b%23c%24d%3Fe%20f%2Bg");
    // The cart document opens no page: the session stays where it was.
    client.stop = false;
    EXPECT_TRUE(host->cart().submitCart(wide(u"interactions"), wide(u"t")));
    EXPECT_EQ(session->contentSource(), nullptr);
}

TEST_F(CartSession, RemovingAnItemReopensThePageShown) {
    const sessiontest::BookText book = sessiontest::makeBookText(false, 4);
    ASSERT_NE(openBook(book.html), nullptr);
    NavigateStatus status;
    ASSERT_TRUE(session->navigate(WideString(pathText.c_str()), true, status));
    ContentSource* shown = session->contentSource();
    ASSERT_NE(shown, nullptr);
    const OebUrl before = session->url();
    ASSERT_TRUE(host->cart().addCartItem(wide(u"c"), wide(u"one"), WideString()));
    EXPECT_TRUE(host->cart().removeCartItem(wide(u"c"), 0));
    ASSERT_NE(session->contentSource(), nullptr);
    EXPECT_EQ(OebUrl::compareAddress(session->url(), before), 0);
    // Clearing an empty cart reopens nothing.
    EXPECT_TRUE(host->cart().clearCart(wide(u"c")));
}

} // namespace
