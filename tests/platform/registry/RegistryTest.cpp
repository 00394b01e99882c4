// The registry: a persistent, case-insensitive tree in hive files under a
// temporary root, shared by several processes.

#include "platform/registry/Registry.h"
#include "platform/base/WideText.h"
#include "tests/platform/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace pwgtest;

namespace {

// Each test works on a registry of its own: SetUp points PWG_REGISTRY_ROOT at a new folder, and
// the calls keep their hive files there. Handles put into opened are closed by TearDown, so a test
// that stops at a failed ASSERT still gives them back.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = makeTempFolder();
        // This has to come before the first registry call of a test, since the variable decides
        // which folder the hives live in.
        setenv("PWG_REGISTRY_ROOT", root.c_str(), 1);
    }
    void TearDown() override {
        // The results are ignored on purpose: ErrorsOfTheOriginalCalls leaves handles here whose
        // keys it has already deleted. Closing comes before the folder goes.
        for (HKEY k : opened) {
            RegCloseKey(k);
        }
        removeTree(root);
        unsetenv("PWG_REGISTRY_ROOT");
    }
    // Opens the key if it exists and creates it with its missing parents if not. It uses EXPECT
    // because ASSERT cannot be used in a function that returns a value, so after a failure the
    // caller gets a null key. The fixture closes the handle; a test must not close it too.
    HKEY create(HKEY parent, const char16_t* path, REGSAM access = KEY_ALL_ACCESS) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExW(parent, path, 0, nullptr, 0, access, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        opened.push_back(key);
        return key;
    }
    std::string root;
    std::vector<HKEY> opened;
};

TEST_F(RegistryTest, KeysAndValuesPersistAndCompareWithoutCase) {
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Software\\Tarvel\\Paperwing");
    const std::u16string text = u"C:\\Program Files\\Paperwing\\Paperwing.exe";
    // Data sizes are in bytes and take in the NUL when the caller wants it stored: 40 characters
    // make (40 + 1) * 2 = 82 bytes.
    ASSERT_EQ(RegSetValueExW(key, u"ExecutablePath", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * 2)),
              ERROR_SUCCESS);

    HKEY again = nullptr;
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\tarvel\\PAPERWING", 0, KEY_READ, &again),
        ERROR_SUCCESS);
    opened.push_back(again);
    char16_t buffer[100];
    // The size goes in as the room in bytes, 200 here, and comes back as the bytes stored.
    DWORD size = sizeof buffer;
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExW(again, u"executablepath", nullptr, &type,
                               reinterpret_cast<BYTE*>(buffer), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, (text.size() + 1) * 2);
    EXPECT_EQ(std::u16string(buffer), text);

    // Names keep the case they were created with.
    HKEY software = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"software", 0, KEY_READ, &software),
              ERROR_SUCCESS);
    opened.push_back(software);
    char16_t name[256];
    // Unlike the data size above, this length counts characters. It goes in with room for the NUL
    // and comes back without it, which is why the name is built from length below.
    DWORD length = 256;
    ASSERT_EQ(RegEnumKeyExW(software, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, length), u"Tarvel");
    // The machine hive is a text file, so a plain search shows that the later opens in other cases
    // did not change the stored spelling.
    EXPECT_NE(readFile(root + "/machine.reg").find("Tarvel"), std::string::npos);
}

TEST_F(RegistryTest, DataIsStoredExactlyAndSizesAreReportedForShortBuffers) {
    HKEY key = create(HKEY_CURRENT_USER, u"Data");
    const char16_t unterminated[] = {u'a', u'b', u'c'};
    // Three characters without a NUL, 6 bytes. The registry has to keep REG_SZ data as given and
    // not repair it.
    ASSERT_EQ(
        RegSetValueExW(key, u"Text", 0, REG_SZ, reinterpret_cast<const BYTE*>(unterminated), 6),
        ERROR_SUCCESS);
    BYTE small[4];
    DWORD size = sizeof small;
    // 4 bytes of room for 6 bytes of data: the call fails, but size then tells how large the
    // buffer must be.
    EXPECT_EQ(RegQueryValueExW(key, u"Text", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 6u);
    BYTE exact[6];
    size = sizeof exact;
    ASSERT_EQ(RegQueryValueExW(key, u"Text", nullptr, nullptr, exact, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::memcmp(exact, unterminated, 6), 0); // no NUL added

    // Names with the characters the file format escapes survive a reload.
    std::u16string odd = u"50% \"quoted\" ]\\\n\U0001F600";
    // Added as a number because a string literal may not name a lone surrogate. It follows a
    // complete pair and precedes a plain letter, so it stays unpaired.
    odd += static_cast<char16_t>(0xD800); // an unpaired surrogate
    odd += u"end";
    const DWORD number = 42;
    ASSERT_EQ(
        RegSetValueExW(key, odd.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
        ERROR_SUCCESS);
    char16_t name[64];
    DWORD length = 64;
    DWORD type = 0;
    BYTE data[8];
    size = sizeof data;
    // Index 1 is the value set second. Values are listed in the order they were added: sorted by
    // name, the one starting with 5 would come before Text.
    ASSERT_EQ(RegEnumValueW(key, 1, name, &length, nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name, length), odd);
    EXPECT_EQ(type, REG_DWORD);
    // The file spells it with the escapes, a character pair in UTF-8.
    std::string hive;
    // The name of the user's hive file is not assumed, only its folder and extension. Files with
    // another extension are passed over.
    for (const auto& entry : std::filesystem::directory_iterator(root + "/users")) {
        if (entry.path().extension() == ".reg") {
            hive = readFile(entry.path().string());
        }
    }
    // The line is matched from newline to newline. Percent, quote, bracket, backslash and newline
    // become %u and four hex digits, and so does the lone surrogate, which valid UTF-8 cannot
    // hold. After the equals sign come the type, 4 for REG_DWORD, and the bytes in memory order:
    // 42 is 0x2a, so 2a000000.
    EXPECT_NE(hive.find("\n\"50%u0025 %u0022quoted%u0022 %u005D%u005C%u000A\xF0\x9F\x98\x80"
                        "%uD800end\"=4:2a000000\n"),
              std::string::npos)
        << hive;
    // The name has 22 UTF-16 units, far more than fit in 3.
    length = 3;
    EXPECT_EQ(RegEnumValueW(key, 1, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    // The length is both input and output, so it is set again before each call. Index 2 is one
    // past the last of the two values.
    length = 64;
    EXPECT_EQ(RegEnumValueW(key, 2, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);

    DWORD values = 0;
    DWORD longest = 0;
    DWORD largest = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                               &longest, &largest, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, 2u);
    // The longest name is counted in UTF-16 units without a NUL, 22 here, while the largest data
    // is in bytes: 6 for Text against 4 for the number.
    EXPECT_EQ(longest, odd.size());
    EXPECT_EQ(largest, 6u);
}

TEST_F(RegistryTest, ErrorsOfTheOriginalCalls) {
    HKEY readOnly = nullptr;
    create(HKEY_LOCAL_MACHINE, u"A\\B");
    // This handle serves two checks: it may read but not write, and it stays open while its key is
    // deleted further down.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"A", 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    opened.push_back(readOnly);
    const DWORD one = 1;
    EXPECT_EQ(RegSetValueExW(readOnly, u"x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
              ERROR_ACCESS_DENIED);

    HKEY key = nullptr;
    // A single part may have up to 255 characters. An empty part, in the middle or in front, is a
    // different error from one that is too long.
    const struct {
        std::u16string path;
        LONG error;
    } paths[] = {
        {std::u16string(255, u'k'), ERROR_SUCCESS},
        {std::u16string(256, u'k'), ERROR_INVALID_PARAMETER},
        {u"a\\\\b", ERROR_BAD_PATHNAME},
        {u"\\lead", ERROR_BAD_PATHNAME},
    };
    for (const auto& p : paths) {
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, p.path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  p.error);
        // Only a successful create hands out a handle, so only that row has one to close.
        if (p.error == ERROR_SUCCESS) {
            RegCloseKey(key);
        }
    }
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"No\\Such", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    // A missing value on an open key gives the same error as a missing key. The type, data and
    // size pointers may all be null when only existence matters.
    EXPECT_EQ(RegQueryValueExW(readOnly, u"none", nullptr, nullptr, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);

    // A key with subkeys is deleted only as a tree; an open handle to a
    // deleted key says so.
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, u"A"), ERROR_ACCESS_DENIED);
    // A still holds B, so the plain delete above refuses and the tree delete takes both, although
    // handles to both are open.
    EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"A"), ERROR_SUCCESS);
    DWORD count = 0;
    EXPECT_EQ(RegQueryInfoKeyW(readOnly, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr),
              ERROR_KEY_DELETED);
    // A number that is no handle must come back as an error and not be followed as a pointer.
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(uintptr_t(0x1234))), ERROR_INVALID_HANDLE);
}

// "a\\a\\...": a key path of the given number of parts.
std::u16string deepPath(size_t parts) {
    // The first part stands without a separator and the loop adds the others, so deepPath(3) is
    // a\a\a. A count of 0 still gives one part.
    std::u16string path = u"a";
    for (size_t i = 1; i < parts; ++i) {
        path += u"\\a";
    }
    return path;
}

TEST_F(RegistryTest, KeysLieAtMostFiveHundredTwelveLevelsDeep) {
    HKEY key = nullptr;
    // One level past the limit; 512 itself is accepted below.
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, deepPath(513).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_INVALID_PARAMETER);
    // Opening checks the depth as well: the answer is a bad parameter, not a missing key, even for
    // a path of 200000 parts.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, deepPath(200000).c_str(), 0, KEY_READ, &key),
              ERROR_INVALID_PARAMETER);
    HKEY deepest = create(HKEY_LOCAL_MACHINE, deepPath(512).c_str());
    const DWORD one = 1;
    ASSERT_EQ(RegSetValueExW(deepest, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4),
              ERROR_SUCCESS);
    // The depth counts from the hive's root, whatever key the path starts at.
    HKEY middle = create(HKEY_LOCAL_MACHINE, deepPath(500).c_str());
    // 500 levels above and 13 in the path make 513, though the path alone is short.
    EXPECT_EQ(RegCreateKeyExW(middle, deepPath(13).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_INVALID_PARAMETER);
    HKEY classes = nullptr;
    // Software\Classes already takes two levels, so 511 more make 513.
    EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, deepPath(511).c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &classes, nullptr),
              ERROR_INVALID_PARAMETER); // below Software\Classes

    HKEY again = nullptr;
    // Opening the deepest key again and finding its value shows that a hive of full depth can be
    // read back, not only written.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, deepPath(512).c_str(), 0, KEY_READ, &again),
              ERROR_SUCCESS);
    opened.push_back(again);
    EXPECT_EQ(RegQueryValueExW(again, u"v", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    // The first level is the parent of all the others, so this one call has to remove 512 nested
    // keys.
    EXPECT_EQ(RegDeleteTreeW(HKEY_LOCAL_MACHINE, u"a"), ERROR_SUCCESS);
}

// Key lines no call could have written (deeper than the registry allows,
// or with an empty part) are skipped with their values; the rest of the
// hive stays usable and is written back as it was.
TEST_F(RegistryTest, DamagedKeyLinesInAHiveFileAreSkippedWithTheirValues) {
    std::string deep;
    for (int i = 0; i < 200000; ++i) {
        // Builds k\k\k... with 200000 parts, separators only between them, so depth is the only
        // thing wrong with this line.
        deep += i ? "\\k" : "k";
    }
    std::string hive = "PWGREG 1\n[]\n[Kept]\n\"x\"=4:01000000\n";
    // Four kinds of damage: too deep, an empty part in front, one in the middle and one at the
    // end.
    for (const std::string& damaged :
         {deep, std::string("\\lead"), std::string("Kept\\\\b"), std::string("Kept\\trail\\")}) {
        // The value after each damaged line must go with it. If the reader merely ignored the key
        // line, the value would land in Kept, the last good key.
        hive += "[" + damaged + "]\n\"lost\"=4:02000000\n";
    }
    // A good key after the damage shows that reading goes on to the end of the file.
    writeFile(root + "/machine.reg", hive + "[Also]\n");
    const std::string key = "HKLM\\Software\\New";
    // Setting a value makes the tool, a process of its own, read the whole hive and write it back,
    // which is what the comparison below needs.
    auto r = run({binary("pwg-reg"), "set", key, "v", "REG_DWORD", "7"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Keys come out sorted, so Also now stands before Kept, and the new key's parent Software gets
    // a line of its own. No lost value is left.
    EXPECT_EQ(readFile(root + "/machine.reg"),
              "PWGREG 1\n[]\n[Also]\n[Kept]\n\"x\"=4:01000000\n[Software]\n[Software\\New]\n"
              "\"v\"=4:07000000\n");

    HKEY kept = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Kept", 0, KEY_READ, &kept), ERROR_SUCCESS);
    opened.push_back(kept);
    // Starting at 9 makes sure that the numbers checked below come from the call.
    DWORD subKeys = 9;
    DWORD values = 9;
    ASSERT_EQ(RegQueryInfoKeyW(kept, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // The damaged lines that began with Kept must not have left a half-made b or trail below it.
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(values, 1u);
}

// Key lines name their keys from the root each time: lines that repeat a
// parent's parts in another case, come back to an earlier key, or follow a
// damaged line all reach the keys their parts name.
TEST_F(RegistryTest, KeyLinesReachTheKeysTheirPartsName) {
    // C is named through a\b but belongs below the existing A\B. B below Z is another key than B
    // below A, and Z has no line of its own. The second [A\B] adds w to the first one, where X
    // then meets the x already there.
    writeFile(root + "/machine.reg",
              "PWGREG 1\n[]\n[A]\n[A\\B]\n\"x\"=4:01000000\n"
              "[a\\b\\C]\n\"y\"=4:02000000\n[A\\\\B]\n\"lost\"=4:09000000\n"
              "[A\\B\\D]\n[Z\\B]\n\"z\"=4:03000000\n[A\\B]\n\"w\"=4:04000000\n"
              "\"X\"=4:05000000\n");
    // Opens the existing C in yet another case; the write that follows makes the hive be saved
    // again.
    HKEY key = create(HKEY_LOCAL_MACHINE, u"a\\B\\c");
    const DWORD value = 6;
    ASSERT_EQ(RegSetValueExW(key, u"v", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4),
              ERROR_SUCCESS);
    // The spelling seen first stays for A and B, and w follows x in the one A\B. Of x = 1 and the
    // later X = 5 the first is kept, and lost is gone with its damaged line.
    EXPECT_EQ(readFile(root + "/machine.reg"),
              "PWGREG 1\n[]\n[A]\n[A\\B]\n\"x\"=4:01000000\n\"w\"=4:04000000\n[A\\B\\C]\n"
              "\"y\"=4:02000000\n\"v\"=4:06000000\n[A\\B\\D]\n[Z]\n[Z\\B]\n\"z\"=4:03000000\n");
}

// Reading calls share what they parsed while the file stays the same: a
// file another writer replaced with text of the same size is read anew, and
// a reading call on the classes root of an empty hive adds nothing to it.
TEST_F(RegistryTest, ReadingCallsSeeEveryChangeToTheHiveFile) {
    // Gives the number stored as n, -1 if the key cannot be opened and -2 if the value cannot be
    // read. It opens and closes the key on each call, so no handle carries over from one version
    // of the file to the next.
    const auto number = [](const char16_t* path) {
        HKEY key = nullptr;
        DWORD value = 0;
        DWORD size = sizeof value;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return -1L;
        const LONG error =
            RegQueryValueExW(key, u"n", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
        return error == ERROR_SUCCESS ? static_cast<long>(value) : -2L;
    };
    writeFile(root + "/machine.reg", "PWGREG 1\n[]\n[A]\n\"n\"=4:01000000\n");
    EXPECT_EQ(number(u"A"), 1);
    // Only one digit differs, so the file size cannot reveal the change; a reader that compared
    // sizes alone would still answer 1.
    writeFile(root + "/machine.reg", "PWGREG 1\n[]\n[A]\n\"n\"=4:02000000\n");
    EXPECT_EQ(number(u"A"), 2);
    writeFile(root + "/machine.reg", "PWGREG 1\n[]\n[B]\n\"n\"=4:03000000\n");
    // The key itself must vanish too, not just change its value.
    EXPECT_EQ(number(u"A"), -1);
    EXPECT_EQ(number(u"B"), 3);

    writeFile(root + "/machine.reg", "PWGREG 1\n[]\n");
    HKEY classes = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u".psz", 0, KEY_READ, &classes),
              ERROR_FILE_NOT_FOUND);
    DWORD subKeys = 9;
    // The classes root can be queried although the hive has no Software\Classes; it counts as
    // empty.
    ASSERT_EQ(RegQueryInfoKeyW(HKEY_CLASSES_ROOT, nullptr, nullptr, nullptr, &subKeys, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 0u);
    // Had one of the two calls above created Software\Classes, Software would be counted here.
    ASSERT_EQ(RegQueryInfoKeyW(HKEY_LOCAL_MACHINE, nullptr, nullptr, nullptr, &subKeys, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 0u);
}

TEST_F(RegistryTest, ClassesRootPrefersTheUsersCopy) {
    const std::u16string machineText = u"machine";
    const std::u16string userText = u"user";
    HKEY machine = create(HKEY_LOCAL_MACHINE, u"Software\\Classes\\.psz");
    HKEY onlyMachine = create(HKEY_LOCAL_MACHINE, u"Software\\Classes\\.vela");
    HKEY user = create(HKEY_CURRENT_USER, u"Software\\Classes\\.psz");
    // A null name means the key's default value, which is read back below with an empty name. The
    // sizes include the NUL: (7 + 1) * 2 = 16 for machine and (4 + 1) * 2 = 10 for user.
    RegSetValueExW(machine, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(machineText.c_str()),
                   16);
    RegSetValueExW(onlyMachine, nullptr, 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(machineText.c_str()), 16);
    RegSetValueExW(user, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(userText.c_str()), 10);
    // .psz is in both hives and has to show the user's text; .vela is only in the machine's and
    // must still be found.
    for (const auto& [path, expected] :
         {std::pair<const char16_t*, std::u16string>{u".psz", userText}, {u".vela", machineText}}) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key), ERROR_SUCCESS);
        char16_t buffer[16] = {};
        DWORD size = sizeof buffer;
        EXPECT_EQ(
            RegQueryValueExW(key, u"", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size),
            ERROR_SUCCESS);
        EXPECT_EQ(std::u16string(buffer), expected);
        RegCloseKey(key);
    }
}

TEST_F(RegistryTest, ClassesRootDeletesEachPathWhereItLives) {
    // The user has classes of its own, but not every path.
    create(HKEY_LOCAL_MACHINE, u"Software\\Classes\\.psz\\ShellNew");
    create(HKEY_LOCAL_MACHINE, u"Software\\Classes\\CLSID\\{machine}\\InprocServer32");
    create(HKEY_CURRENT_USER, u"Software\\Classes\\.psz\\ShellNew");
    create(HKEY_CURRENT_USER, u"Software\\Classes\\CLSID\\{user}");
    // Closes what it opens, so that no handle to a probed key is left behind while the test goes
    // on deleting.
    auto exists = [](HKEY root, const char16_t* path) {
        HKEY key = nullptr;
        const bool found = RegOpenKeyExW(root, path, 0, KEY_READ, &key) == ERROR_SUCCESS;
        if (found) {
            RegCloseKey(key);
        }
        return found;
    };

    // Only the machine has it: the machine's copy goes.
    EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"CLSID\\{machine}"), ERROR_SUCCESS);
    // The user's hive has a CLSID key but no {machine} below it. The choice of hive must therefore
    // rest on the full path, not on its first part.
    EXPECT_FALSE(exists(HKEY_LOCAL_MACHINE, u"Software\\Classes\\CLSID\\{machine}"));
    EXPECT_TRUE(exists(HKEY_CURRENT_USER, u"Software\\Classes\\CLSID\\{user}"));

    // Both have it: the user's copy goes first, then the machine's shows.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u".psz\\ShellNew"), ERROR_SUCCESS);
    EXPECT_FALSE(exists(HKEY_CURRENT_USER, u"Software\\Classes\\.psz\\ShellNew"));
    // Read through the classes root, the path still exists, now from the machine's hive; the
    // second delete then reaches that copy.
    EXPECT_TRUE(exists(HKEY_CLASSES_ROOT, u".psz\\ShellNew"));
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u".psz\\ShellNew"), ERROR_SUCCESS);
    EXPECT_FALSE(exists(HKEY_LOCAL_MACHINE, u"Software\\Classes\\.psz\\ShellNew"));
    EXPECT_TRUE(exists(HKEY_CURRENT_USER, u"Software\\Classes\\.psz")); // the parents stay
    EXPECT_TRUE(exists(HKEY_LOCAL_MACHINE, u"Software\\Classes\\.psz"));

    // Both copies are gone by now, so even the tree delete reports a missing key.
    EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u".psz\\ShellNew"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, u"CLSID"), ERROR_ACCESS_DENIED); // has subkeys
}

TEST_F(RegistryTest, SeveralProcessesWritingAtOnceLoseNothing) {
    constexpr int kProcesses = 4;
    constexpr int kValues = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // The parent has opened no key in this test yet, so each child works with a handle of its
        // own.
        const pid_t pid = fork();
        if (pid == 0) {
            HKEY key = nullptr;
            if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Shared", 0, nullptr, 0, KEY_ALL_ACCESS,
                                nullptr, &key, nullptr) != ERROR_SUCCESS) {
                _exit(1);
            }
            for (int v = 0; v < kValues; ++v) {
                // Names such as 2-17 are unique across the children, so 4 * 25 = 100 different
                // values must be there at the end. A writer that saved an outdated view of the
                // hive would wipe out values of the others and lower the count.
                const DWORD data = static_cast<DWORD>(p * 1000 + v);
                const std::u16string name =
                    pwg::fromUtf8(std::to_string(p) + "-" + std::to_string(v));
                if (RegSetValueExW(key, name.c_str(), 0, REG_DWORD,
                                   reinterpret_cast<const BYTE*>(&data), 4) != ERROR_SUCCESS) {
                    _exit(1);
                }
            }
            // Leaves at once with _exit: a child that returned from the test would run TearDown
            // and remove the folder the others are still writing to.
            _exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        // All children must have ended before the values are counted. Exit code 1 marks a failed
        // registry call in a child.
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    HKEY key = create(HKEY_LOCAL_MACHINE, u"Shared");
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, static_cast<DWORD>(kProcesses * kValues));
}

TEST_F(RegistryTest, CommandWritesTextsWithTheirNulAndShowsThem) {
    const std::string key =
        "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\PWGMonitor\\Ports\\PWG";
    auto r = run({binary("pwg-reg"), "set", key, "AppPath", "REG_SZ", "/opt/pw/Paperwing"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    HKEY port = nullptr;
    // substr(5) cuts off HKLM and its backslash, since the root is passed as a handle here.
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, pwg::fromUtf8(key.substr(5)).c_str(), 0, KEY_READ, &port),
        ERROR_SUCCESS);
    opened.push_back(port);
    DWORD size = 0;
    DWORD type = 0;
    // With no data buffer the call only reports the type and the size.
    ASSERT_EQ(RegQueryValueExW(port, u"AppPath", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, (17u + 1u) * 2u);

    // The three bytes 41 00 42 are not a whole number of UTF-16 units, so list shows this REG_SZ
    // as hex digits and not as text.
    r = run({binary("pwg-reg"), "set", key, "Raw", "REG_SZ", "--hex", "410042"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    r = run({binary("pwg-reg"), "list", key});
    EXPECT_EQ(r.output, "\"AppPath\" REG_SZ /opt/pw/Paperwing\n\"Raw\" REG_SZ 410042\n");
    r = run({binary("pwg-reg"), "get", key, "apppath"});
    EXPECT_EQ(r.output, "/opt/pw/Paperwing\n");
    r = run({binary("pwg-reg"), "get", "HKXX\\Nothing"});
    // An unknown root name ends with exit code 1, a value that is not there with 2 further down,
    // so a caller can tell them apart.
    EXPECT_EQ(r.exitCode, 1);
    r = run({binary("pwg-reg"), "delete", key, "Raw"});
    EXPECT_EQ(r.exitCode, 0);
    r = run({binary("pwg-reg"), "get", key, "Raw"});
    EXPECT_EQ(r.exitCode, 2);
}

} // namespace
