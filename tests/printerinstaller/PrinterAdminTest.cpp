// The spooler's management calls refuse what the spooler refuses, with the
// codes callers log.

#include "InstallerTestSupport.h"

#include "platform/spooler/WinSpool.h"

#include <functional>

using namespace installertest;

namespace {

// The defaults are accepted by the fixture's store, so a case that changes one field can be
// refused only because of that field.
struct Printer {
    std::u16string name = u"Refused", port = u"PWG", driver = u"Base Printer Driver",
                   processor = u"WinPrint";
    DWORD level = 2;
    std::u16string server;
};

Printer named(const char16_t* name) {
    Printer p;
    p.name = name;
    return p;
}

// Takes the printer by value because the structure needs writable text. An empty server name is
// passed as null, which means the local machine. Returns ERROR_SUCCESS or the code of the failed
// call, and closes the handle; the printer itself stays in the store.
DWORD addPrinter(Printer p) {
    PRINTER_INFO_2W info{};
    info.pPrinterName = p.name.data();
    info.pPortName = p.port.data();
    info.pDriverName = p.driver.data();
    info.pPrintProcessor = p.processor.data();
    HANDLE printer = AddPrinterW(p.server.empty() ? nullptr : p.server.data(), p.level,
                                 reinterpret_cast<LPBYTE>(&info));
    if (!printer) {
        return GetLastError();
    }
    ClosePrinter(printer);
    return ERROR_SUCCESS;
}

// One module serves as both driver and configuration file. It is named without a folder and relies
// on the base driver that SetUp installed with its files copied, so only the version, the data
// file and the flags decide the outcome.
DWORD addDriver(DWORD version, std::u16string dataFile, DWORD flags) {
    std::u16string name = u"Added", file = u"basedrv.so";
    DRIVER_INFO_3W info{};
    info.cVersion = version;
    info.pName = name.data();
    info.pDriverPath = file.data();
    info.pConfigFile = file.data();
    info.pDataFile = dataFile.data();
    return AddPrinterDriverExW(nullptr, 3, reinterpret_cast<LPBYTE>(&info), flags) ? ERROR_SUCCESS
                                                                                   : GetLastError();
}

} // namespace

TEST_F(InstallerTest, ManagementCallsRefuseWhatTheSpoolerRefuses) {
    // Must exist before the loop runs, because the case with the name in capitals collides with
    // it.
    ASSERT_EQ(addPrinter(named(u"Existing")), ERROR_SUCCESS);
    const std::string outside = (baseFiles / "base.gpd").string();
    const struct {
        const char* what;
        // Held as a function so that the call is made in the loop and not while the table is being
        // built.
        std::function<DWORD()> call;
        DWORD error;
    } cases[] = {
        {"unknown driver",
         [] {
             Printer p;
             p.driver = u"Nope";
             return addPrinter(p);
         },
         ERROR_UNKNOWN_PRINTER_DRIVER},
        {"unknown port",
         [] {
             Printer p;
             p.port = u"LPT9:";
             return addPrinter(p);
         },
         ERROR_UNKNOWN_PORT},
        {"unknown processor",
         [] {
             Printer p;
             p.processor = u"Other";
             return addPrinter(p);
         },
         ERROR_UNKNOWN_PRINTPROCESSOR},
        {"name taken (other case)", [] { return addPrinter(named(u"EXISTING")); },
         ERROR_PRINTER_ALREADY_EXISTS},
        {"printer level 1",
         [] {
             Printer p;
             p.level = 1;
             return addPrinter(p);
         },
         ERROR_INVALID_LEVEL},
        {"remote server",
         [] {
             Printer p;
             p.server = u"\\\\elsewhere";
             return addPrinter(p);
         },
         ERROR_INVALID_NAME},
        {"driver file missing", [] { return addDriver(3, u"absent.gpd", APD_COPY_ALL_FILES); },
         ERROR_FILE_NOT_FOUND},
        {"full path without copying", [&] { return addDriver(3, pwg::fromUtf8(outside), 0); },
         ERROR_FILE_NOT_FOUND},
        {"driver version 2", [] { return addDriver(2, u"base.gpd", 0); }, ERROR_INVALID_PARAMETER},
        {"delete unknown driver",
         [] {
             std::u16string name = u"Nope";
             return DeletePrinterDriverW(nullptr, nullptr, name.data()) ? 0 : GetLastError();
         },
         ERROR_UNKNOWN_PRINTER_DRIVER},
        {"other environment",
         [] {
             std::u16string env = u"Windows IA64";
             DWORD needed = 0;
             return GetPrinterDriverDirectoryW(nullptr, env.data(), 1, nullptr, 0, &needed)
                        ? 0
                        : GetLastError();
         },
         ERROR_INVALID_ENVIRONMENT},
        {"list level 4",
         [] {
             DWORD needed = 0, count = 0;
             // A supported level would fail with this empty buffer too, so the case depends on the
             // error code and not on the failure.
             return EnumPrinterDriversW(nullptr, nullptr, 4, nullptr, 0, &needed, &count)
                        ? 0
                        : GetLastError();
         },
         ERROR_INVALID_LEVEL},
    };
    // No expected code is 0, so a call that wrongly succeeds shows up as a mismatch.
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), c.error) << c.what;
    }
    // A full path is taken when copying is asked for.
    EXPECT_EQ(addDriver(3, pwg::fromUtf8(outside), APD_COPY_ALL_FILES), ERROR_SUCCESS);
}

// Checks the size contract at each level with two drivers in the store: no buffer fails, one byte
// too few fails, and the exact size succeeds.
TEST_F(InstallerTest, DriverListFitsExactlyTheSizeItAsksFor) {
    addBaseDriver(u"Second Driver");
    for (DWORD level : {1u, 2u, 3u, 6u}) {
        DWORD needed = 0;
        // The value 99 marks the count as untouched, since a failed call must leave it alone.
        DWORD count = 99;
        ASSERT_FALSE(EnumPrinterDriversW(nullptr, nullptr, level, nullptr, 0, &needed, &count));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(count, 99u);
        // The 16 extra bytes are a guard area. Their pattern shows whether the call writes beyond
        // the size it was given.
        std::vector<BYTE> buffer(needed + 16, 0xAB);
        // One byte less than needed must fail. The call also sets needed again, and the next call
        // uses that value.
        ASSERT_FALSE(EnumPrinterDriversW(nullptr, nullptr, level, buffer.data(), needed - 1,
                                         &needed, &count));
        ASSERT_TRUE(
            EnumPrinterDriversW(nullptr, nullptr, level, buffer.data(), needed, &needed, &count))
            << level;
        EXPECT_EQ(count, 2u);
        // Nothing is written past the size asked for, and every text lies inside it.
        EXPECT_EQ(buffer[needed], 0xAB);
        // Levels 2, 3 and 6 begin with the same members, the version and then the name, so the
        // level 2 structure reads the name for all three. Level 1 holds the name alone.
        LPCWSTR firstName = level == 1
                                ? reinterpret_cast<const DRIVER_INFO_1W*>(buffer.data())->pName
                                : reinterpret_cast<const DRIVER_INFO_2W*>(buffer.data())->pName;
        const auto* at = reinterpret_cast<const BYTE*>(firstName);
        // The text must lie inside the caller's buffer, because a pointer to memory elsewhere
        // could outlive its owner.
        EXPECT_GE(at, buffer.data());
        EXPECT_LT(at, buffer.data() + needed);
        EXPECT_EQ(pwg::toUtf8(firstName), "Base Printer Driver");
    }
}
