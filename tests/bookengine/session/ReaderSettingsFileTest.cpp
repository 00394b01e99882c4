// The reader settings against a real settings file: a new file's record,
// loading and saving field by field, the older records and fields, and that
// a file of another kind is kept aside.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "bookengine/base/BigEndian.h"
#include "bookengine/base/PdbFile.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/session/ReaderSettings.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"

namespace {

// These tests drive ReaderSettings through a settings file in a temporary folder and look at both
// ends: the raw bytes of the GPAR record and the values a load gives. SetUp opens the file first
// and then joins it and the platform to the settings, without loading, so each fixture test
// decides when load() runs. Tests either save through the setters and read the bytes, or write
// bytes directly and load them. The last test needs no file and checks the setters on a bare
// object.
constexpr uint32_t kGPAR = fourCC("GPAR");

std::string narrow(const WideString& text) {
    std::string out;
    text.toUtf8(out);
    return out;
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        path = EncodedString(folder.path("settings.pws").c_str());
        // False is the expected answer for a path with no file yet. The object is still usable
        // afterwards, with the default record in place.
        ASSERT_FALSE(file->openSettings(path, false));
        settings.setSettingsFile(file);
        settings.setPlatform(&platform);
    }
    void TearDown() override { file->release(); }

    uint8_t byteAt(uint32_t offset) {
        // The preset matches none of the values the tests expect, so a read that fails without
        // writing cannot pass by chance. The check is EXPECT because a fatal ASSERT does not
        // compile in a function that returns a value.
        uint8_t value = 0xAB;
        EXPECT_EQ(file->readByte(offset, &value), 0) << offset;
        return value;
    }
    uint32_t wordAt(uint32_t offset) {
        uint32_t value = 0xABABABAB;
        EXPECT_EQ(file->readU32(kHeaderRecordRef, kGPAR, offset, &value), 0) << offset;
        return value;
    }

    // Members are destroyed in reverse order, so the folder outlasts the others; TearDown has
    // released the file before that. The platform likewise stands before the settings, which are
    // given its address.
    fixtures::TempFolder folder;
    EncodedString path;
    AnnotationFile* file = new AnnotationFile();
    GenericPlatform platform;
    ReaderSettings settings;
};

TEST_F(SettingsFile, ANewFileHasTheDefaultRecord) {
    EXPECT_EQ(file->records()->recordCount(), 1u);
    uint32_t length = 0;
    ASSERT_NE(file->loadRecord(0, kGPAR, &length), nullptr);
    EXPECT_EQ(length, 320u);
    EXPECT_EQ(byteAt(16), 0xFF);
    EXPECT_EQ(byteAt(17), 0xFF);
    EXPECT_EQ(byteAt(18), 0xFF);
    EXPECT_EQ(wordAt(96), 0x0020284Fu);
    // The last word of the record: 316 + 4 is the length of 320 checked above.
    EXPECT_EQ(wordAt(316), 0xEEEEEE00u);
    ASSERT_TRUE(settings.load(false));
    EXPECT_EQ(settings.backgroundColour(), 0xFFFFFFu);
    EXPECT_EQ(settings.linkColour(), 0xAA5500u);
    EXPECT_EQ(settings.storedFontSize(), settings.defaultFontSize());
    EXPECT_EQ(settings.faceNumber(), 3);
    EXPECT_EQ(settings.bitAssignment(0), 0xFFFFu);
}

TEST_F(SettingsFile, SavedFieldsLoadBack) {
    ASSERT_TRUE(settings.load(false));
    settings.setBitAssignment(0, 8);
    settings.setBitAssignment(5, 6); // two bits: none
    settings.setColumnCount(0);
    settings.setHeaderTapFlag(1);
    settings.setHighlightColour(0x112233);
    settings.setLastBook(WideString(u"C:\\b\u00e9k.vela"));
    settings.setClampedFontSize(20);
    ASSERT_TRUE(settings.save());
    // A bit's number is stored, not its mask: 8 is 1 << 3, so byte 259 holds 3. The mask 6 has two
    // bits set and is stored as 0xFF, which loads back as 0xFFFF.
    EXPECT_EQ(byteAt(259), 3);
    EXPECT_EQ(byteAt(285), 0xFF);
    // The column count of 0 was raised to 1 by the setter before the save.
    EXPECT_EQ(wordAt(60), 1u);
    EXPECT_EQ(byteAt(30), 1);
    // The colour lies lowest byte first: 0x112233 puts 0x33 at 72 and 0x11 at 74.
    EXPECT_EQ(byteAt(72), 0x33);
    EXPECT_EQ(byteAt(74), 0x11);
    uint32_t length = 0;
    const uint8_t* units = file->getDataBytes(kHeaderRecordRef, 252, kGPAR, &length);
    ASSERT_NE(units, nullptr);
    // The path has eleven UTF-16 units, é counting as one, and the 22 bytes leave no room for a
    // terminator.
    EXPECT_EQ(length, 2u * 11);
    EXPECT_EQ(units[0], 'C'); // little-endian units
    EXPECT_EQ(units[1], 0);

    // A second object has not seen the setters, so the values set above can reach it only through
    // the file.
    ReaderSettings again;
    again.setSettingsFile(file);
    again.setPlatform(&platform);
    ASSERT_TRUE(again.load(false));
    EXPECT_EQ(again.bitAssignment(0), 8u);
    EXPECT_EQ(again.bitAssignment(5), 0xFFFFu);
    EXPECT_EQ(again.columnCount(), 1);
    EXPECT_EQ(again.headerTapFlag(), 0);
    EXPECT_EQ(again.highlightColour(), 0x112233u);
    EXPECT_EQ(narrow(again.lastBook()), "C:\\b\u00e9k.vela");
    EXPECT_EQ(again.storedFontSize(), 20);
    WideString address;
    again.lastBookAddress(address);
    EXPECT_EQ(narrow(address), "C:\\b\u00e9k.vela");
}

// The bytes go straight into the record, past the setters, so load() itself has to bring them into
// range. Bit number 40 is beyond 31 and becomes no bit, 31 gives the top bit 0x80000000, and a
// column count of 1000 is cut to 255.
TEST_F(SettingsFile, OddStoredValuesLoadSafely) {
    struct Case {
        uint32_t offset;
        uint8_t value;
    } const bytes[] = {{256, 7}, {259, 40}, {260, 31}, {263, 0}};
    for (const Case& c : bytes)
        ASSERT_EQ(file->writeByte(c.offset, c.value), 0);
    ASSERT_EQ(file->writeU32(kHeaderRecordRef, kGPAR, 60, 1000), 0);
    ASSERT_EQ(file->writeU32(kHeaderRecordRef, kGPAR, 268, 0x01000000), 0);
    ASSERT_EQ(file->writeU32(kHeaderRecordRef, kGPAR, 0, 0), 0);
    // Each unit is a character with its two bytes swapped: 0x6100 for 'a' (0x0061), 0x2000 for the
    // space, 0x6200 for 'b'. This test puts nothing in the newer field at 252, so the name has to
    // come from here.
    ASSERT_EQ(file->setDataUnits(kHeaderRecordRef, 40, u"\u6100\u2000\u6200", 3, kGPAR), 0);
    ASSERT_TRUE(settings.load(false));
    EXPECT_EQ(settings.optionCode(), 1);
    EXPECT_EQ(settings.bitAssignment(0), 0xFFFFu);
    EXPECT_EQ(settings.bitAssignment(1), 0x80000000u);
    EXPECT_EQ(settings.optionFlagE(), 0);
    EXPECT_EQ(settings.columnCount(), 255);
    EXPECT_EQ(settings.optionFlagC(), 1);
    EXPECT_EQ(settings.storedFontSize(), settings.defaultFontSize());
    // The old last-book field, little-endian "a b", percent-encoded.
    EXPECT_EQ(narrow(settings.lastBook()), "a%20b");
}

TEST_F(SettingsFile, AnOldRecordIsExtendedBeyondItsLength) {
    uint32_t ref = kHeaderRecordRef;
    ASSERT_EQ(file->putRecord(&ref, kGPAR, 0, 252), 0);
    file->releaseSelection();
    // This is the last word that fits in 252 bytes, so it shows whether the extension keeps the
    // old content right up to its end.
    ASSERT_EQ(file->writeU32(kHeaderRecordRef, kGPAR, 248, 0x01020304), 0);
    EXPECT_TRUE(file->upgradeSettingsRecord());
    EXPECT_EQ(wordAt(248), 0x01020304u);
    // The first added word is all ones, and the one at 316 ends the full 320 bytes. The second
    // upgrade call answers false because nothing is left to add.
    EXPECT_EQ(wordAt(252), ~0u);
    EXPECT_EQ(wordAt(316), 0xEEEEEE00u);
    EXPECT_EQ(wordAt(68), 0x00010000u); // within the old record: unchanged
    EXPECT_FALSE(file->upgradeSettingsRecord());
}

TEST_F(SettingsFile, AFileOfAnotherKindIsKeptAside) {
    // A book's annotation file where a settings file is looked for.
    AnnotationFile* book = new AnnotationFile();
    // The address names the book, but the save writes foreign.pws beside it, which is the name
    // opened as settings below.
    ASSERT_EQ(book->open(EncodedString(folder.path("foreign.vela").c_str()), nullptr, 0), 0);
    ASSERT_TRUE(book->save());
    book->release();
    // The size must be taken before openSettings, which moves this file to the .bak name and
    // starts a settings record in its place.
    const auto before = std::filesystem::file_size(folder.path("foreign.pws"));
    ASSERT_FALSE(file->openSettings(EncodedString(folder.path("foreign.pws").c_str()), false));
    EXPECT_EQ(file->tagAt(0), kGPAR);
    EXPECT_EQ(std::filesystem::file_size(folder.path("foreign.pws.bak")), before);
    // Read-only, a missing file gives a usable object without a file.
    ASSERT_FALSE(file->openSettings(EncodedString(folder.path("none/settings.pws").c_str()), true));
    EXPECT_FALSE(file->isOpen());
    // The settings still point at the same file object, so with no file open the save has to
    // report failure.
    EXPECT_FALSE(settings.save());
}

// Every value goes in through a setter that keeps it in its range, so a
// caller cannot leave the settings with a value the page cannot use.
TEST(ReaderSettingsValues, SettersKeepEachValueInItsRange) {
    ReaderSettings settings;
    settings.setFontSizeBounds(40, 10); // in either order
    EXPECT_EQ(settings.fontSizeMin(), 10);
    EXPECT_EQ(settings.fontSizeMax(), 40);
    // The default of 16 lies within 10 to 40, so setting the bounds leaves it alone.
    EXPECT_EQ(settings.storedFontSize(), 16);
    for (const auto& [asked, kept] : {std::pair{5, 10}, {25, 25}, {300, 40}}) {
        settings.setFontSize(asked);
        EXPECT_EQ(settings.fontSize(), kept) << asked;
    }
    EXPECT_EQ(settings.storedFontSize(), 16); // only the clamped setter stores
    // The clamped setter stores both sizes, and tells whether the current
    // one changed.
    EXPECT_FALSE(settings.setClampedFontSize(99));
    // The loop left the current size at 40 and 99 is clamped to 40 too, so the answer above is
    // false although the stored size moves from 16 to 40.
    EXPECT_EQ(settings.storedFontSize(), 40);
    EXPECT_TRUE(settings.setClampedFontSize(12));
    EXPECT_EQ(settings.storedFontSize(), 12);

    for (const auto& [asked, kept] : {std::pair{0, 1}, {7, 7}, {1000, 255}, {-3, 1}}) {
        settings.setColumnCount(asked);
        EXPECT_EQ(settings.columnCount(), kept) << asked;
    }
    settings.setMargins(-5, 12);
    EXPECT_EQ(settings.horizontalMargin(), 0);
    EXPECT_EQ(settings.verticalMargin(), 12);
    settings.setPairA(-1, 3);
    EXPECT_EQ(settings.pairA(0), 0);
    EXPECT_EQ(settings.pairA(1), 3);
    settings.setLayoutValue(-7);
    EXPECT_EQ(settings.layoutValue(), 0);
    // The top byte is dropped, leaving a 24-bit colour.
    settings.setBackgroundColour(0xAB123456);
    EXPECT_EQ(settings.backgroundColour(), 0x123456u);
    // A value outside 0 to 9 falls back to 0 and is not clamped to the nearest end: 10 gives 0,
    // not 9.
    for (const auto& [asked, kept] : {std::pair{9, 9}, {10, 0}, {-1, 0}}) {
        settings.setSelectionAction(asked);
        EXPECT_EQ(settings.selectionAction(), kept) << asked;
    }
    // The accepted values have a gap: 2 becomes 1 while the larger 4 is kept, so a plain upper
    // limit would not do.
    settings.setAlignment(2);
    EXPECT_EQ(settings.alignment(), 1);
    settings.setAlignment(4);
    EXPECT_EQ(settings.alignment(), 4);
    settings.setOptionCode(7);
    EXPECT_EQ(settings.optionCode(), 1);
    settings.setOrientation(5);
    EXPECT_EQ(settings.orientation(), 1);
    // A valid bit is set first, so the next check shows that a bad mask clears the assignment and
    // does not leave the old one standing.
    settings.setBitAssignment(2, 8);
    EXPECT_EQ(settings.bitAssignment(2), 8u);
    settings.setBitAssignment(2, 6); // two bits
    EXPECT_EQ(settings.bitAssignment(2), ReaderSettings::kNoBit);
    settings.setProgressBar(7);
    EXPECT_EQ(settings.progressBar(), 1);
}

} // namespace
