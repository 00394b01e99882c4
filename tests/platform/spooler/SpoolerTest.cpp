// The printer and job store, and the registry callbacks a monitor gets.

#include "platform/registry/Registry.h"
#include "platform/spooler/SpoolerStore.h"
#include "tests/platform/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace pwgtest;

namespace {

// Every test starts with a fresh registry root and the same two printers on different ports. The
// root is set before the printers are added.
class SpoolerTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = makeTempFolder();
        setenv("PWG_REGISTRY_ROOT", root.c_str(), 1);
        ASSERT_TRUE(PwgSpoolerAddPrinter(u"Paperwing", u"PWG", u"Paperwing Driver"));
        ASSERT_TRUE(PwgSpoolerAddPrinter(u"Other", u"LPT1", u"Generic"));
    }
    void TearDown() override {
        removeTree(root);
        unsetenv("PWG_REGISTRY_ROOT");
    }
    std::string root;
};

TEST_F(SpoolerTest, PrintersAreFoundByNameAndByPort) {
    HANDLE printer = nullptr;
    // The call takes a non-const name, hence the cast. Names match without regard to case.
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"PAPERWING"), &printer, nullptr));
    EXPECT_TRUE(ClosePrinter(printer));
    // The first close ended the handle, so a second one has to fail.
    EXPECT_FALSE(ClosePrinter(printer));
    // An unknown name, a printer on a server and an empty name are all refused with the same
    // error.
    for (const char16_t* bad : {u"Nowhere", u"\\\\server\\Paperwing", u""}) {
        EXPECT_FALSE(OpenPrinterW(const_cast<LPWSTR>(bad), &printer, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
    }
    EXPECT_EQ(PwgSpoolerPrinterForPort(u"pwg"), u"Paperwing");
    EXPECT_EQ(PwgSpoolerPrinterForPort(u"COM9"), u"");
}

TEST_F(SpoolerTest, SetJobControlsChangeTheStoredState) {
    DWORD first = 0;
    DWORD second = 0;
    ASSERT_TRUE(PwgSpoolerCreateJob(u"Paperwing", u"Doc", u"me", &first));
    ASSERT_TRUE(PwgSpoolerCreateJob(u"Paperwing", u"Doc 2", u"me", &second));
    // Job numbers run on by one.
    EXPECT_EQ(second, first + 1);
    HANDLE printer = nullptr;
    HANDLE other = nullptr;
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Paperwing"), &printer, nullptr));
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(u"Other"), &other, nullptr));

    // Level 0 goes with a null job structure: only the command acts.
    EXPECT_TRUE(SetJobW(printer, first, 0, nullptr, JOB_CONTROL_SENT_TO_PRINTER));
    DWORD status = 0;
    ASSERT_TRUE(PwgSpoolerGetJobStatus(first, &status));
    // One command sets two status bits, and the status text names both.
    EXPECT_EQ(status, JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE);
    EXPECT_EQ(PwgSpoolerStatusText(status), "printed complete");

    EXPECT_TRUE(SetJobW(printer, second, 0, nullptr, JOB_CONTROL_CANCEL));
    ASSERT_TRUE(PwgSpoolerGetJobStatus(second, &status));
    EXPECT_TRUE(status & JOB_STATUS_DELETED);

    // Each row departs from the valid call above in one argument, so the error can only come from
    // that one: a job of another printer, an unknown job, a level, a command, a null handle.
    const struct {
        HANDLE printer;
        DWORD job;
        DWORD level;
        DWORD command;
        DWORD error;
    } refused[] = {
        {other, first, 0, JOB_CONTROL_SENT_TO_PRINTER, ERROR_INVALID_PARAMETER}, // not its job
        {printer, 999, 0, JOB_CONTROL_SENT_TO_PRINTER, ERROR_INVALID_PARAMETER},
        {printer, first, 1, JOB_CONTROL_SENT_TO_PRINTER, ERROR_INVALID_LEVEL},
        {printer, first, 0, 42, ERROR_INVALID_PRINTER_COMMAND},
        {nullptr, first, 0, JOB_CONTROL_SENT_TO_PRINTER, ERROR_INVALID_HANDLE},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(SetJobW(r.printer, r.job, r.level, nullptr, r.command));
        EXPECT_EQ(GetLastError(), r.error);
    }
    ClosePrinter(printer);
    ClosePrinter(other);
}

TEST_F(SpoolerTest, MonitorCallbacksWorkBelowTheMonitorsKey) {
    HANDLE monitorKey = nullptr;
    // The handle is a registry key underneath, which is why it is closed with RegCloseKey further
    // down.
    ASSERT_EQ(PwgSpoolerOpenMonitorKey(u"PWGMonitor", &monitorKey), ERROR_SUCCESS);
    const MONITORREG* reg = PwgSpoolerMonitorReg();
    ASSERT_EQ(reg->cbSize, sizeof(MONITORREG));
    // The callbacks take a spooler pointer; the address of this variable merely fills that place.
    int spooler = 0;
    HANDLE port = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(reg->fpCreateKey(monitorKey, u"Ports\\PWG", 0, KEY_ALL_ACCESS, nullptr, &port,
                               &disposition, &spooler),
              ERROR_SUCCESS);
    // The registry is new for each test, so Ports\PWG cannot have existed before.
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    const char16_t path[] = u"/opt/pw";
    // sizeof counts the NUL: 8 characters, 16 bytes.
    ASSERT_EQ(reg->fpSetValue(port, u"AppPath", REG_SZ, reinterpret_cast<const BYTE*>(path),
                              sizeof path, &spooler),
              ERROR_SUCCESS);
    reg->fpCloseKey(port, &spooler);

    // Seen by the plain registry at the documented place.
    HKEY plain = nullptr;
    // The key opened by the callback was relative to the monitor's key; the full path from the
    // machine root must lead to the same value.
    ASSERT_EQ(RegOpenKeyExW(
                  HKEY_LOCAL_MACHINE,
                  u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\PWGMonitor\\Ports\\PWG", 0,
                  KEY_READ, &plain),
              ERROR_SUCCESS);
    char16_t buffer[16];
    DWORD size = sizeof buffer;
    EXPECT_EQ(RegQueryValueExW(plain, u"AppPath", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer),
                               &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(buffer), u"/opt/pw");
    RegCloseKey(plain);
    RegCloseKey(static_cast<HKEY>(monitorKey));

    // setText opens the existing monitor key and stores Driver beside Ports, where the lookup
    // below finds it by the monitor's name.
    ASSERT_EQ(setText(u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\PWGMonitor", u"Driver",
                      u"PWGMonitor.dll"),
              ERROR_SUCCESS);
    EXPECT_EQ(PwgSpoolerMonitorDriver(u"PWGMonitor"), u"PWGMonitor.dll");
    EXPECT_EQ(PwgSpoolerMonitorDriver(u"Missing"), u"");
}

} // namespace
