// One book file given to the window: its own title and author fill the title and author
// fields, read through the book engine from files its writers made; a file the engine cannot
// read keeps the file's name and the stored author.
#include <functional>
#include <string>

#include <QByteArray>
#include <QLineEdit>
#include <QString>

#include "app/services/AppGlobals.h"
#include "app/services/UserSettings.h"
#include "tests/app/mainwindow/MainWindowFixture.h"
#include "tests/fixtures/beryl/BerylFixtures.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

namespace MainWindowTesting {
namespace {

QByteArray velaFile(const std::string& title, const std::vector<std::string>& authors,
                    const std::string& fullName = "Fixture Full Name") {
    fixtures::VelaBookSpec spec;
    spec.title = title;
    spec.authors = authors;
    spec.fullName = fullName;
    spec.text = fixtures::generateProse(6000);
    const fixtures::Bytes bytes = fixtures::buildVelaBook(spec).file();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

QByteArray berylFile(const std::vector<std::pair<std::string, std::string>>& metadata) {
    BerylFixtures::BookBuilder builder;
    builder.addMetadataRecord(metadata);
    const std::string bytes = builder.build();
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

struct BookCase {
    const char* name;
    const char* file;
    std::function<QByteArray()> content;
    const char* title;
    const char* author;
};

void PrintTo(const BookCase& book, std::ostream* out) {
    *out << book.name;
}

const char kStoredAuthor[] = "Stored Author";

class BookMetadataRoadTest : public MainWindowTest,
                             public ::testing::WithParamInterface<BookCase> {};

// Each case runs in a process of its own: the window's file list only grows.
TEST_P(BookMetadataRoadTest, SingleBookShowsItsOwnTitleAndAuthor) {
    const BookCase& book = GetParam();
    registerComputer();
    UserSettings::instance()->setString(QLatin1String(SettingsKeys::Author),
                                        QLatin1String(kStoredAuthor));
    AppGlobals::setLauncher(LauncherShellExtension);
    AppGlobals::addFile(makeFile(QLatin1String(book.file), book.content()));
    openWindow();
    ASSERT_TRUE(m_window->isVisible());
    ASSERT_TRUE(child<QLineEdit>("titleLineEdit")->isVisible());
    EXPECT_EQ(child<QLineEdit>("titleLineEdit")->text(), QString::fromUtf8(book.title));
    EXPECT_EQ(child<QLineEdit>("authorLineEdit")->text(), QString::fromUtf8(book.author));
}

INSTANTIATE_TEST_SUITE_P(
    Books, BookMetadataRoadTest,
    ::testing::Values(
        BookCase{"VelaTitleAndAuthors", "novel.vela",
                 [] {
                     return velaFile("The Long Road", {"Ann Author", "Bob Writer"});
                 },
                 "The Long Road", "Ann Author; Bob Writer"},
        // Without a title entry the book's full name is its title; a path character of the
        // author becomes "_".
        BookCase{"PrcFullNameAndCleanedAuthor", "pocket.prc",
                 [] { return velaFile("", {"Ann/Bob"}, "Pocket Edition"); }, "Pocket Edition",
                 "Ann_Bob"},
        BookCase{"VelaWithoutAuthorKeepsTheStoredOne", "anonymous.vela",
                 [] { return velaFile("Nobody Wrote This", {}); }, "Nobody Wrote This",
                 kStoredAuthor},
        BookCase{"BerylTitleAndAuthors", "pages.zbk",
                 [] {
                     return berylFile({{"Title", "T\xC3\xA9tre des pages"}, {"Authors", "Cy; Di"}});
                 },
                 "T\xC3\xA9tre des pages", "Cy; Di"},
        // Files the engine cannot read: the file's name and the stored author.
        BookCase{"UnreadableVela", "broken.vela",
                 [] { return QByteArray("this is not a record database at all").repeated(4); },
                 "broken", kStoredAuthor},
        BookCase{"VelaCutShort", "cut.book.prc",
                 [] { return velaFile("Cut", {"Someone"}).left(70); }, "cut.book", kStoredAuthor},
        BookCase{"UnreadableBeryl", "broken.zbk",
                 [] { return QByteArray("BYL0\xFF\xFF\xFF\xFF garbage"); }, "broken",
                 kStoredAuthor}),
    [](const ::testing::TestParamInfo<BookCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace MainWindowTesting
