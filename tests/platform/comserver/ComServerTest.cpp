/*
 * Tests COM registration and class factories. The registration tests run scripts or the type
 * library functions against a registry in a temporary folder, then read the keys back through the
 * ordinary registry calls. The fixture sets the registry root before any key is touched and
 * switches per-user registration off before and after each test, because that switch outlives a
 * single test. The class factory test needs no registry: it follows the module's lock count as
 * factories, objects and server locks come and go.
 */
#include "platform/comserver/ComServer.h"
#include "platform/base/WideText.h"
#include "platform/comserver/Registrar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using pwg::com::Replacement;

// Each test gets a registry of its own.
class Registrar : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep runs at the same time, and tests within a run, out
        // of each other's registry.
        m_root = std::filesystem::temp_directory_path() /
                 ("pwg-comserver-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so a folder left by an earlier run is removed first.
        std::filesystem::remove_all(m_root);
        setenv("PWG_REGISTRY_ROOT", m_root.c_str(), 1);
        pwg::com::setPerUserRegistration(false);
    }
    void TearDown() override {
        pwg::com::setPerUserRegistration(false);
        std::filesystem::remove_all(m_root);
    }

    // The default (or named) text value of a key, or "<none>" when the key
    // or value is missing.
    static std::string text(HKEY root, const std::u16string& path, const char16_t* name = nullptr) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return "<no key>";
        }
        char16_t buffer[512] = {};
        // Holds back one character of the zeroed buffer, so the text ends in a zero even if the
        // stored value has none.
        DWORD size = sizeof buffer - 2;
        DWORD type = 0;
        const LONG e =
            RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
        return e == ERROR_SUCCESS ? pwg::toUtf8(buffer) : "<none>";
    }
    static bool exists(HKEY root, const std::u16string& path) {
        return text(root, path) != "<no key>";
    }

    std::filesystem::path m_root;
};

// Uses the script's main forms: NoRemove keys survive unregistering, a ForceRemove key is emptied
// before it is written, and Delete takes a key away. Names between percent signs are replaced, a
// doubled quote stands for one quote, and d '42' is a number.
const char kScript[] = R"(HKCR
{
    NoRemove Things
    {
        ForceRemove '%NAME%' = s 'a ''quoted'' text'
        {
            Sub = s '%PATH%'
            {
                val Model = s 'Apartment'
                val Count = d '42'
            }
        }
        Plain
        Gone = s 'x'
    }
}
HKLM
{
    NoRemove Software
    {
        Delete Stale
    }
}
)";

// Lays down old keys, registers, checks, then unregisters twice. The order matters, since each
// stage checks what the one before left.
TEST_F(Registrar, ScriptRegistersReplacesAndUnregisters) {
    // Something the script must remove before writing, and something NoRemove keeps.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"Things\\{id}\\Old", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"Things\\Other", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Stale\\Deep", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);

    // A replaced value holding quotes and braces stays one value.
    const std::vector<Replacement> values{{u"NAME", u"{id}"}, {u"PATH", u"/o'dd } { = path"}};
    ASSERT_EQ(pwg::com::runRegistrationScript(kScript, values, true), S_OK);
    EXPECT_EQ(text(HKEY_CLASSES_ROOT, u"Things\\{id}"), "a 'quoted' text");
    EXPECT_EQ(text(HKEY_CLASSES_ROOT, u"Things\\{id}\\Sub"), "/o'dd } { = path");
    EXPECT_EQ(text(HKEY_CLASSES_ROOT, u"Things\\{id}\\Sub", u"Model"), "Apartment");
    EXPECT_FALSE(exists(HKEY_CLASSES_ROOT, u"Things\\{id}\\Old"));
    EXPECT_TRUE(exists(HKEY_CLASSES_ROOT, u"Things\\Plain"));
    EXPECT_EQ(text(HKEY_CLASSES_ROOT, u"Things\\Gone"), "x");
    // Stale had a subkey, Deep, so Delete has to remove the whole tree and not only an empty key.
    EXPECT_FALSE(exists(HKEY_LOCAL_MACHINE, u"Software\\Stale"));
    HKEY sub = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Things\\{id}\\Sub", 0, KEY_READ, &sub),
              ERROR_SUCCESS);
    // Read directly, because the text helper treats whatever it finds as characters.
    DWORD count = 0, size = sizeof count, type = 0;
    EXPECT_EQ(
        RegQueryValueExW(sub, u"Count", nullptr, &type, reinterpret_cast<BYTE*>(&count), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(count, 42u);
    RegCloseKey(sub);

    ASSERT_EQ(pwg::com::runRegistrationScript(kScript, values, false), S_OK);
    EXPECT_TRUE(exists(HKEY_CLASSES_ROOT, u"Things"));
    // Other was not written by the script; it survives because its parent Things is marked
    // NoRemove.
    EXPECT_TRUE(exists(HKEY_CLASSES_ROOT, u"Things\\Other"));
    EXPECT_FALSE(exists(HKEY_CLASSES_ROOT, u"Things\\{id}"));
    EXPECT_FALSE(exists(HKEY_CLASSES_ROOT, u"Things\\Plain"));
    // Unregistering what is not there is not an error.
    EXPECT_EQ(pwg::com::runRegistrationScript(kScript, values, false), S_OK);
}

TEST_F(Registrar, AScriptThatDoesNotParseWritesNothing) {
    const std::vector<Replacement> values{{u"NAME", u"n"}};
    // The faults in turn: a quote left open, an unknown root, an unknown value type, a replacement
    // with no value given, a backslash in a key name and a missing closing brace.
    for (const char* bad :
         {"HKCR { Key = s 'unterminated }", "HKXX { Key }", "HKCR { Key = q 'x' }",
          "HKCR { Key = s '%UNKNOWN%' }", "HKCR { 'a\\b' }", "HKCR { Key "}) {
        EXPECT_EQ(
            pwg::com::runRegistrationScript(std::string("HKCR { First }\n") + bad, values, true),
            DISP_E_EXCEPTION)
            << bad;
        // First stands in a sound block before the bad one, so its absence shows that the whole
        // script is parsed before anything is written.
        EXPECT_FALSE(exists(HKEY_CLASSES_ROOT, u"First")) << bad;
    }
}

TEST_F(Registrar, PerUserRegistrationWritesUnderTheUsersClasses) {
    // From here on HKCR in a script means the user's own Software\Classes, and the machine-wide
    // classes stay untouched.
    pwg::com::setPerUserRegistration(true);
    ASSERT_EQ(pwg::com::runRegistrationScript("HKCR { Mine = s 'v' }", {}, true), S_OK);
    EXPECT_EQ(text(HKEY_CURRENT_USER, u"Software\\Classes\\Mine"), "v");
    EXPECT_FALSE(exists(HKEY_LOCAL_MACHINE, u"Software\\Classes\\Mine"));
    // The merged view shows the user's key.
    EXPECT_EQ(text(HKEY_CLASSES_ROOT, u"Mine"), "v");
}

TEST_F(Registrar, TypeLibraryWritesAndRemovesTheStandardKeys) {
    const GUID libid = {
        0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
    const IID iid = {0xAAAAAAAA, 0xBBBB, 0xCCCC, {0xDD, 0xDD, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}};
    // The numbers 1 and 0 are the major and minor version, which together form the key name "1.0"
    // below.
    const pwg::com::TypeLibraryInfo library{
        libid, 1, 0, u"Lib", u"Lib 1.0 Type Library", {{iid, u"IThing"}}};
    ASSERT_EQ(pwg::com::registerTypeLibrary(library, u"/opt/x/Thing.so", u"/opt/x"), S_OK);
    const std::u16string version = u"TypeLib\\{11111111-2222-3333-4444-555555555555}\\1.0";
    const std::u16string itf = u"Interface\\{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
    EXPECT_EQ(text(HKEY_CLASSES_ROOT, version), "Lib 1.0 Type Library");
    EXPECT_EQ(text(HKEY_CLASSES_ROOT, version + u"\\0\\win64"), "/opt/x/Thing.so");
    EXPECT_EQ(text(HKEY_CLASSES_ROOT, version + u"\\FLAGS"), "0");
    EXPECT_EQ(text(HKEY_CLASSES_ROOT, version + u"\\HELPDIR"), "/opt/x");
    EXPECT_EQ(text(HKEY_CLASSES_ROOT, itf), "IThing");
    EXPECT_EQ(text(HKEY_CLASSES_ROOT, itf + u"\\ProxyStubClsid32"),
              "{00020424-0000-0000-C000-000000000046}");
    EXPECT_EQ(text(HKEY_CLASSES_ROOT, itf + u"\\TypeLib"),
              "{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(text(HKEY_CLASSES_ROOT, itf + u"\\TypeLib", u"Version"), "1.0");

    ASSERT_EQ(pwg::com::unregisterTypeLibrary(library), S_OK);
    EXPECT_FALSE(exists(HKEY_CLASSES_ROOT, u"TypeLib\\{11111111-2222-3333-4444-555555555555}"));
    EXPECT_FALSE(exists(HKEY_CLASSES_ROOT, itf));
    // TypeLib and Interface are shared with other libraries, so removing this one must leave them
    // in place.
    EXPECT_TRUE(exists(HKEY_CLASSES_ROOT, u"TypeLib"));
    EXPECT_TRUE(exists(HKEY_CLASSES_ROOT, u"Interface"));
    EXPECT_EQ(pwg::com::unregisterTypeLibrary(library), S_OK);
}

struct IThing : IUnknown {
    virtual int value() = 0;

protected:
    // Protected and not virtual, so nobody can delete an object through the interface; it ends
    // through Release.
    ~IThing() = default;
};
constexpr IID IID_IThing = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};

// Leaves the IUnknown methods out, so it cannot be created by itself. ClassFactory<Thing> has to
// supply them and uses interfaceFor to answer requests for an interface.
class Thing : public IThing {
public:
    virtual ~Thing() = default;
    int value() override { return 7; }

protected:
    // Both ids give the same pointer, and nullptr stands for an interface the object does not
    // have, which the caller sees as E_NOINTERFACE.
    void* interfaceFor(REFIID iid) {
        return iid == IID_IUnknown || iid == IID_IThing ? static_cast<IThing*>(this) : nullptr;
    }
};

TEST(ClassFactory, ObjectsAndFactoriesHoldTheModuleAndAggregationIsRefused) {
    pwg::com::ComModule module;
    IClassFactory* factory = nullptr;
    ASSERT_EQ(pwg::com::ClassFactory<Thing>::create(module, IID_IClassFactory,
                                                    reinterpret_cast<void**>(&factory)),
              S_OK);
    // The factory alone is enough to keep the module loaded.
    EXPECT_EQ(module.canUnloadNow(), S_FALSE);

    IThing* thing = nullptr;
    // Any pointer that is not null will do as the outer object, since the request is refused for
    // having one.
    IUnknown* outer = reinterpret_cast<IUnknown*>(factory);
    EXPECT_EQ(factory->CreateInstance(outer, IID_IThing, reinterpret_cast<void**>(&thing)),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(thing, nullptr);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IThing, nullptr), E_POINTER);
    // Starts as a value that is not null, so the check below shows that a failed call clears it.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(module.lockCount(), 1) << "the refused object is gone";

    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IThing, reinterpret_cast<void**>(&thing)), S_OK);
    EXPECT_EQ(thing->value(), 7);
    // Factory, object and server lock make three; releasing the factory leaves two, and releasing
    // the object leaves one, so the module still may not go.
    factory->LockServer(TRUE);
    factory->Release();
    EXPECT_EQ(module.lockCount(), 2); // the object and the server lock
    thing->Release();
    EXPECT_EQ(module.canUnloadNow(), S_FALSE);
    // LockServer(FALSE) through a new factory, which itself holds a lock.
    ASSERT_EQ(pwg::com::ClassFactory<Thing>::create(module, IID_IUnknown,
                                                    reinterpret_cast<void**>(&factory)),
              S_OK);
    // The new factory raised the count to two. This call takes it to one and the Release to zero,
    // and only then may the module be unloaded.
    factory->LockServer(FALSE);
    factory->Release();
    EXPECT_EQ(module.canUnloadNow(), S_OK);
}

} // namespace
