/*
 * Exercises the process-wide configuration, where static calls go to whichever store is installed
 * and a built-in store answers while none is. MemoryStorage installs itself for its own lifetime,
 * so a test's braces decide which store is asked. A message of key=value lines is turned into
 * ordered pairs by the parser, and the store then receives each pair through its own setter. Host
 * lookup asks the configuration first and falls back to a replaceable built-in host. The installed
 * store and the built-in hosts are global state, so a test that changes them has to put them back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "devicesdk/common/DefaultServiceHosts.h"
#include "devicesdk/common/DynamicConfigParser.h"
#include "devicesdk/common/DynamicConfiguration.h"
#include "tests/devicesdk/support/CapturingLogOutput.h"

using namespace TarvelDevice::Common;
using TarvelDevice::Common::Testing::CapturingLogOutput;

namespace {

// A store in memory, installed for the life of the object.
class MemoryStorage : public DynamicConfigurationStorage {
public:
    // The global keeps this raw address, so the object must outlive its use through the static
    // calls. Two of these must not overlap: the first one destroyed would uninstall the other.
    MemoryStorage() { DynamicConfiguration::setStorage(this); }
    // Passing null brings the built-in store back, so later static calls do not reach a destroyed
    // object.
    ~MemoryStorage() override { DynamicConfiguration::setStorage(nullptr); }

    // Null means that the key is missing, while a stored empty text comes back as a one-byte copy.
    // The caller owns the copy, which therefore survives later changes to the map.
    std::unique_ptr<char[]> getString(const char* key) override {
        const auto found = values.find(key);
        if (found == values.end()) {
            return nullptr;
        }
        std::unique_ptr<char[]> copy(new char[found->second.size() + 1]);
        std::memcpy(copy.get(), found->second.c_str(), found->second.size() + 1);
        return copy;
    }
    // The default covers a missing key only. Text that is present has to start with a number,
    // since std::stoi throws otherwise.
    int getNum(const char* key, int defaultValue) override {
        const auto found = values.find(key);
        return found == values.end() ? defaultValue : std::stoi(found->second);
    }
    // Only the exact text "true" reads as true. Other stored text, such as "1", reads as false and
    // does not fall back to the default.
    bool getBool(const char* key, bool defaultValue) override {
        const auto found = values.find(key);
        return found == values.end() ? defaultValue : found->second == "true";
    }
    // Assigning through the index adds a key or overwrites it, so the last write wins. The value
    // must not be null, because a std::string is assigned from it.
    void setString(const char* key, const char* value) override { values[key] = value; }
    void setNum(const char* key, int value) override { values[key] = std::to_string(value); }
    void setBool(const char* key, bool value) override { values[key] = value ? "true" : "false"; }
    void removeValue(const char* key) override { values.erase(key); }
    void clear() override { values.clear(); }

    // Texts, numbers and flags share this one map as text, so setNum("n", 5) stores "5" and each
    // kind counts towards size().
    std::map<std::string, std::string> values;
};

} // namespace

// This depends on no store being installed when it starts. A setter returns true although the
// value is dropped, so its result says that the key was acceptable and not that anything was kept.
TEST(DynamicConfiguration, BuiltInStoreGivesDefaultsAndDropsWrites) {
    CapturingLogOutput sink;
    EXPECT_EQ(DynamicConfiguration::getString("host.todo", "todo.example"), "todo.example");
    // A null default comes back as an empty string.
    EXPECT_EQ(DynamicConfiguration::getString("host.todo", nullptr), "");
    EXPECT_EQ(DynamicConfiguration::getInt("n", 7), 7);
    EXPECT_TRUE(DynamicConfiguration::getBool("b", true));

    EXPECT_TRUE(DynamicConfiguration::setString("host.todo", "elsewhere"));
    EXPECT_EQ(sink.levelOf("TarvelDevice::Common::DefaultStorage::setString: Ignore setting string "
                           "with key host.todo because a valid dynamic configuration storage has "
                           "not been set."),
              LogLevelWarn);
    // The fresh default "d" shows that neither the dropped "elsewhere" nor the earlier default was
    // remembered.
    EXPECT_EQ(DynamicConfiguration::getString("host.todo", "d"), "d");
    EXPECT_TRUE(DynamicConfiguration::setInt("n", 1));
    EXPECT_TRUE(sink.contains("Ignore setting num with key n"));
    EXPECT_TRUE(DynamicConfiguration::setBool("b", false));
    EXPECT_TRUE(sink.contains("Ignore setting bool with key b"));
    DynamicConfiguration::clear();
    EXPECT_TRUE(sink.contains("Ignore clear storage because a valid storage has not been set."));
}

TEST(DynamicConfiguration, RefusesEmptyKeys) {
    CapturingLogOutput sink;
    EXPECT_FALSE(DynamicConfiguration::setString("", "v"));
    EXPECT_EQ(sink.levelOf("TarvelDevice::Common::DynamicConfiguration::validKey: An invalid key "
                           "was passed because it was null or empty."),
              LogLevelWarn);
    // One refusal logs twice: a warning from the shared key check, then an error from the setter
    // that names the kind of value.
    EXPECT_EQ(sink.levelOf("setting string failed because the key was invalid."), LogLevelError);
    EXPECT_FALSE(DynamicConfiguration::setInt(nullptr, 1));
    EXPECT_TRUE(sink.contains("setting int failed because the key was invalid."));
    EXPECT_FALSE(DynamicConfiguration::setBool(nullptr, true));
    EXPECT_TRUE(sink.contains("setting boolean failed because the key was invalid."));
    // The built-in store logs this text for every write that reaches it, so its absence proves
    // that the key is checked before the store is called.
    EXPECT_FALSE(sink.contains("Ignore setting"));
}

TEST(DynamicConfiguration, InstalledStoreIsUsedUntilRemoved) {
    {
        // The inner braces matter: leaving them destroys the store, and the last check then runs
        // against the built-in one.
        MemoryStorage storage;
        EXPECT_TRUE(DynamicConfiguration::setString("host.vrds", "127.0.0.1:8443"));
        EXPECT_TRUE(DynamicConfiguration::setInt("n", 5));
        EXPECT_EQ(DynamicConfiguration::getString("host.vrds", "d"), "127.0.0.1:8443");
        EXPECT_EQ(DynamicConfiguration::getInt("n", 0), 5);
        // The host lookup finds the value written under "host.vrds", so the constant and that
        // literal have to stay the same key.
        EXPECT_EQ(DefaultServiceHosts::getHost(DefaultServiceHosts::kRegistrationHostKey),
                  "127.0.0.1:8443");
        EXPECT_TRUE(storage.processDynamicConfigMessage("host.todo=t\nbad\n"));
        EXPECT_EQ(storage.values["host.todo"], "t");
        EXPECT_EQ(storage.values.size(), 3u);
    }
    EXPECT_EQ(DynamicConfiguration::getString("host.vrds", "d"), "d");
}

TEST(DynamicConfigurationStorage, ProcessingOnTheBuiltInStoreLogsEachPair) {
    CapturingLogOutput sink;
    DynamicConfigurationStorage::setGlobalStorage(nullptr);
    // After a null is installed the pointer still leads to a usable object, the built-in store, so
    // it can be called without a check.
    DynamicConfigurationStorage* builtIn = DynamicConfiguration::s_storage.load();
    EXPECT_TRUE(builtIn->processDynamicConfigMessage("a=1\nb=2\nnovalue"));
    // "a=1" and "b=2" each reach setString and log one warning. "novalue" is rejected by the
    // parser first, hence 2 and not 3.
    EXPECT_EQ(sink.count("Ignore setting string with key"), 2);
    EXPECT_TRUE(builtIn->processDynamicConfigMessage(nullptr));
    builtIn->removeValue("a");
    EXPECT_TRUE(sink.contains("Ignore removing key a because a valid storage has not been set."));
    EXPECT_EQ(builtIn->getString("a"), nullptr);
}

TEST(DynamicConfigParser, Lines) {
    struct Case {
        std::string message;
        std::vector<std::pair<std::string, std::string>> pairs;
        std::vector<std::string> lines;
    };
    // Each line is split at its first equals sign, so "k=v=w" gives the value "v=w". The first of
    // two equal keys wins: "beta" is refused because "alpha" is already there. Blank lines are
    // skipped silently, and an empty value is allowed where an empty key is not. Nothing is
    // trimmed, so spaces and a carriage return stay in the pair, and "a" and "A" are different
    // keys.
    const Case cases[] = {
        {"host.todo=alpha\n\nnovalue\nhost.todo=beta\n=x\nk=v=w",
         {{"host.todo", "alpha"}, {"k", "v=w"}},
         {"Cannot add 'novalue'. Does not have a clear key/value seperation.",
          "key:'host.todo' and value:'beta' could not be added.",
          "key:'' and value:'x' could not be added."}},
        {"k=", {{"k", ""}}, {}},
        {"", {}, {}},
        {"\n\n", {}, {}},
        {" k = v \r\nz=1\r", {{" k ", " v \r"}, {"z", "1\r"}}, {}},
        {"a=1\nA=2", {{"a", "1"}, {"A", "2"}}, {}},
    };
    const DynamicConfigParser parser;
    for (const Case& c : cases) {
        CapturingLogOutput sink;
        const DynamicConfigKeyValueStore store = parser.parse(c.message.c_str());
        // A wrong count has to end the test here, because the loop below indexes up to the
        // expected number of pairs.
        ASSERT_EQ(store.getNumKeys(), c.pairs.size()) << c.message;
        for (unsigned int i = 0; i < c.pairs.size(); ++i) {
            EXPECT_EQ(store.getKey(i), c.pairs[i].first);
            EXPECT_EQ(store.getValue(i), c.pairs[i].second);
            EXPECT_STREQ(store.getValueByKey(c.pairs[i].first.c_str()), c.pairs[i].second.c_str());
        }
        for (const std::string& line : c.lines) {
            EXPECT_TRUE(sink.contains("TarvelDevice::Common::DynamicConfigParser::parse: " + line))
                << line;
        }
        // A case that lists no lines must log nothing at all, which is how blank lines are shown
        // to be skipped without a warning.
        if (c.lines.empty()) {
            EXPECT_TRUE(sink.m_lines.empty()) << c.message;
        }
    }
    EXPECT_EQ(parser.parse(nullptr).getNumKeys(), 0u);
}

TEST(DynamicConfigKeyValueStore, LookupsAndChecks) {
    CapturingLogOutput sink;
    const DynamicConfigParser parser;
    DynamicConfigKeyValueStore store = parser.parse("a=1\nb=2");
    // With two pairs the valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(store.getKey(2), nullptr);
    EXPECT_EQ(sink.levelOf("TarvelDevice::Common::DynamicConfigKeyValueStore::getKey: index out "
                           "of range"),
              LogLevelError);
    EXPECT_EQ(store.getValue(2), nullptr);
    EXPECT_EQ(store.getValueByKey("c"), nullptr);
    EXPECT_EQ(store.getValueByKey(nullptr), nullptr);
    EXPECT_FALSE(store.isValidKeyValue("", "v"));
    EXPECT_TRUE(sink.contains("Key/Value combination was invalid. Key was null or empty"));
    EXPECT_FALSE(store.isValidKeyValue("c", nullptr));
    EXPECT_TRUE(sink.contains("Key/Value combination was invalid. Value was null"));
    EXPECT_FALSE(store.isValidKeyValue("a", "v"));
    EXPECT_TRUE(sink.contains("Key/Value combination was invalid. The key was already added."));
    // An empty value passes where a null one failed. Asking does not add the pair: the copy made
    // below still holds two keys.
    EXPECT_TRUE(store.isValidKeyValue("c", ""));

    // The copy owns its pairs, so replacing the source with "z=9" leaves "b" readable in it.
    DynamicConfigKeyValueStore copy(store);
    store = parser.parse("z=9");
    EXPECT_EQ(copy.getNumKeys(), 2u);
    EXPECT_STREQ(copy.getValueByKey("b"), "2");
    EXPECT_EQ(store.getNumKeys(), 1u);
}

TEST(DefaultServiceHosts, BuiltInHostsCanBeReplacedAtRunTime) {
    // Read before anything is replaced, since the last check compares the restored host with it.
    const std::string shipped = DefaultServiceHosts::getDefault(DefaultServiceHosts::kTodoHostKey);
    EXPECT_FALSE(shipped.empty());
    EXPECT_FALSE(
        DefaultServiceHosts::getDefault(DefaultServiceHosts::kRegistrationHostKey).empty());
    EXPECT_FALSE(DefaultServiceHosts::getDefault(DefaultServiceHosts::kMetricsHostKey).empty());
    EXPECT_EQ(DefaultServiceHosts::getDefault("host.unknown"), "");
    EXPECT_EQ(DefaultServiceHosts::getHost(DefaultServiceHosts::kTodoHostKey), shipped);

    EXPECT_TRUE(
        DefaultServiceHosts::setDefault(DefaultServiceHosts::kTodoHostKey, "127.0.0.1:9443"));
    EXPECT_EQ(DefaultServiceHosts::getHost("host.todo"), "127.0.0.1:9443");
    {
        // A configured value still wins over the built-in host.
        MemoryStorage storage;
        storage.setString("host.todo", "configured");
        EXPECT_EQ(DefaultServiceHosts::getHost("host.todo"), "configured");
    }
    CapturingLogOutput sink;
    EXPECT_FALSE(DefaultServiceHosts::setDefault("host.todo", ""));
    EXPECT_FALSE(DefaultServiceHosts::setDefault(nullptr, "h"));
    EXPECT_TRUE(sink.contains("the built-in host was not changed"));
    DefaultServiceHosts::resetDefaults();
    EXPECT_EQ(DefaultServiceHosts::getHost("host.todo"), shipped);
}
