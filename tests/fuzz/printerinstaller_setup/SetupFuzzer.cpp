// The printer installer's exports called with any arguments, as a setup
// program may pass them: names of drivers, printers, ports, monitors and
// files, versions and environments. The source folder and the log file are
// the harness's own (a path there would only choose another folder to
// read or append to). Besides not failing, the exports must keep their
// word: a driver installed with success is present, and its file names, and
// the metadata package's, were plain names (no folder in them).
//   byte 0: the export (and, for installPWGPrinter7, the system plays
//   Windows 7); then the arguments in order, each a text (a length byte,
//   0xFF for a null pointer, then that many UTF-16 units) or a 4-byte word.
// The registry, the system folder and the log live in memory; each input
// starts from a store that holds one base driver.
#include "platform/base/Module.h"
#include "platform/base/WideText.h"
#include "platform/registry/Registry.h"
#include "platform/spooler/PrinterAdmin.h"
#include "printerinstaller/PWGUtilsExports.h"
#include "tests/fuzz/support/FuzzCheck.h"
#include "tests/fuzz/support/MemoryFolder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fuzzsupport::check;
using pwg::installer::AddMonitorFn;
using pwg::installer::Install7Fn;
using pwg::installer::InstallFn;
using pwg::installer::TwoTextFn;
using pwg::installer::UninstallFn;
using pwg::installer::W;

struct Installer {
    InstallFn install = nullptr;
    Install7Fn install7 = nullptr;
    UninstallFn uninstall = nullptr;
    AddMonitorFn addMonitor = nullptr;
    TwoTextFn removeMonitor = nullptr;
    TwoTextFn isDriverPresent = nullptr;
    std::u16string source;
    std::u16string log;
    std::string registry;
};

void touch(const fs::path& path) {
    std::ofstream(path) << "driver file\n";
}

const Installer& installer() {
    static const Installer* instance = [] {
        auto* i = new Installer;
        const fs::path root = fuzzsupport::memoryFolder();
        const fs::path system = root / "system";
        fs::create_directories(system);
        fs::create_directories(root / "source");
        fs::create_directories(root / "base");
        fs::create_directories(root / "programdata/DeviceMetadataStore/en-US");
        std::error_code ignored;
        fs::create_symlink(PWG_LIB_DIR "/PWGMonitor.so", system / "PWGMonitor.so", ignored);
        for (const char* name :
             {"PWG.gpd", "PWGRes.ini", "PWGNames.ini", "package.devicemetadata-ms"}) {
            touch(root / "source" / name);
        }
        for (const char* name : {"render.so", "ui.so", "base.gpd"}) {
            touch(root / "base" / name);
        }
        setenv("PWG_SYSTEM_DIR", system.c_str(), 1);
        setenv("PWG_PROGRAM_DATA", (root / "programdata").c_str(), 1);
        setenv("PWG_SYSTEM_VERSION", "6.1.7601 workstation", 1);
        i->registry = (root / "registry").string();
        i->source = pwg::fromUtf8((root / "source").string());
        i->log = pwg::fromUtf8((root / "install.log").string());
        // The monitor stays loaded: adding it loads and frees it again, and
        // the fuzzer must not lose the pages of its coverage counters.
        check(LoadLibraryW(pwg::fromUtf8(PWG_LIB_DIR "/PWGMonitor.so").c_str()) != nullptr);
        HMODULE module = LoadLibraryW(pwg::fromUtf8(PWG_LIB_DIR "/PWGUtils.so").c_str());
        check(module != nullptr);
        i->install = reinterpret_cast<InstallFn>(GetProcAddress(module, "installPWGPrinter"));
        i->install7 = reinterpret_cast<Install7Fn>(GetProcAddress(module, "installPWGPrinter7"));
        i->uninstall = reinterpret_cast<UninstallFn>(GetProcAddress(module, "uninstallPWGPrinter"));
        i->addMonitor = reinterpret_cast<AddMonitorFn>(GetProcAddress(module, "addPrintMonitor"));
        i->removeMonitor =
            reinterpret_cast<TwoTextFn>(GetProcAddress(module, "removePrintMonitor"));
        i->isDriverPresent = reinterpret_cast<TwoTextFn>(GetProcAddress(module, "isDriverPresent"));
        check(i->install && i->install7 && i->uninstall && i->addMonitor && i->removeMonitor &&
              i->isDriverPresent);
        return i;
    }();
    return *instance;
}

class Arguments {
public:
    Arguments(const uint8_t* data, size_t size) : m_at(data), m_end(data + size) {}
    // A text argument; null when the input asks for one.
    LPCWSTR text() {
        m_texts.emplace_back();
        m_nulls.push_back(false);
        if (m_at >= m_end) {
            return store();
        }
        const uint8_t length = *m_at++;
        if (length == 0xFF) {
            m_nulls.back() = true;
            return nullptr;
        }
        for (uint8_t i = 0; i < length && m_at + 1 < m_end; ++i, m_at += 2) {
            const char16_t unit = static_cast<char16_t>(m_at[0] | m_at[1] << 8);
            m_texts.back() += unit ? unit : u'?';
        }
        return store();
    }
    DWORD word() {
        DWORD value = 0;
        for (int i = 0; i < 4 && m_at < m_end; ++i) {
            value |= static_cast<DWORD>(*m_at++) << (8 * i);
        }
        return value;
    }

private:
    LPCWSTR store() {
        m_kept.push_back(std::make_unique<std::u16string>(m_texts.back()));
        return m_kept.back()->c_str();
    }
    const uint8_t* m_at;
    const uint8_t* m_end;
    std::vector<std::u16string> m_texts;
    std::vector<bool> m_nulls;
    std::vector<std::unique_ptr<std::u16string>> m_kept;
};

bool isPlain(LPCWSTR name) {
    if (!name || !*name) {
        return false;
    }
    const std::u16string_view text(name);
    return text != u"." && text != u".." && text.find(u'/') == std::u16string_view::npos &&
           text.find(u'\\') == std::u16string_view::npos;
}

void addBaseDriver() {
    const fs::path base = fs::path(fuzzsupport::memoryFolder()) / "base";
    std::u16string name = u"Base Driver";
    std::u16string render = pwg::fromUtf8((base / "render.so").string());
    std::u16string ui = pwg::fromUtf8((base / "ui.so").string());
    std::u16string data = pwg::fromUtf8((base / "base.gpd").string());
    DRIVER_INFO_3W info{};
    info.cVersion = 3;
    info.pName = name.data();
    info.pDriverPath = render.data();
    info.pDataFile = data.data();
    info.pConfigFile = ui.data();
    check(AddPrinterDriverExW(nullptr, 3, reinterpret_cast<LPBYTE>(&info), APD_COPY_ALL_FILES));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Installer& i = installer();
    if (size == 0) {
        return 0;
    }
    setenv("PWG_REGISTRY_ROOT", i.registry.c_str(), 1);
    std::error_code ignored;
    fs::remove_all(i.registry, ignored);
    fs::remove(pwg::toUtf8(i.log), ignored);
    addBaseDriver();

    Arguments a(data + 1, size - 1);
    const LPCWSTR log = i.log.c_str();
    switch (data[0] % 6) {
    case 0:
    case 1: {
        const bool seven = data[0] % 6 == 1;
        LPCWSTR driver = a.text();
        LPCWSTR printer = a.text();
        LPCWSTR port = a.text();
        LPCWSTR files[5];
        for (auto& f : files) {
            f = a.text();
        }
        LPCWSTR provider = a.text();
        LPCWSTR hardware = a.text();
        const DWORD low = a.word();
        const DWORD high = a.word();
        LPCWSTR base = a.text();
        if (seven) {
            LPCWSTR package = a.text();
            const INT result =
                i.install7(i.source.c_str(), driver, printer, port, files[0], files[1], files[2],
                           files[3], files[4], provider, hardware, low, high, base, log, package);
            if (result == 1) {
                check(isPlain(package));
            }
            if (result == 1) {
                for (LPCWSTR f : files) {
                    check(isPlain(f));
                }
                check(i.isDriverPresent(driver, log) == 1);
            }
        } else {
            const INT result =
                i.install(i.source.c_str(), driver, printer, port, files[0], files[1], files[2],
                          files[3], files[4], provider, hardware, low, high, base, log);
            if (result == 0) {
                for (LPCWSTR f : files) {
                    check(isPlain(f));
                }
                check(i.isDriverPresent(driver, log) == 1);
            }
        }
        break;
    }
    case 2: {
        LPCWSTR printer = a.text();
        LPCWSTR driver = a.text();
        i.uninstall(printer, driver, log);
        break;
    }
    case 3: {
        LPCWSTR monitor = a.text();
        LPCWSTR environment = a.text();
        LPCWSTR dll = a.text();
        if (i.addMonitor(monitor, environment, dll, log) == 0) {
            check(isPlain(dll));
            i.removeMonitor(monitor, log);
        }
        break;
    }
    case 4:
        i.removeMonitor(a.text(), log);
        break;
    default: {
        LPCWSTR driver = a.text();
        const INT present = i.isDriverPresent(driver, log);
        check(present == 0 || present == 1);
        // Only the base driver is there, in whatever case it is asked for.
        const bool base = driver && pwg::foldCase(driver) == pwg::foldCase(u"Base Driver");
        check((present == 1) == base);
        break;
    }
    }
    return 0;
}
