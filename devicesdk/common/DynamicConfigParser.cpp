/*
 * Turns a configuration message into an ordered store of unique pairs. parse cuts the text at
 * newlines, splits each line at its first "=" and hands the pair to addDynamicConfigKeyValue,
 * which stores it only if isValidKeyValue accepts it. The store keeps its keys in a vector for
 * order and index access, and the pairs in a map for lookup by key.
 */
#include "devicesdk/common/DynamicConfigParser.h"

#include <map>
#include <string>
#include <vector>

#include "devicesdk/common/Log.h"
#include "devicesdk/common/StringHelpers.h"

namespace TarvelDevice {
namespace Common {

// Both containers must hold the same keys: getValue finds the key by index and then calls at() on
// the map, which throws if the key is missing there.
class DynamicConfigKeyValueStore::Impl {
public:
    std::vector<std::string> keys;
    std::map<std::string, std::string> values;
};

DynamicConfigKeyValueStore::DynamicConfigKeyValueStore() : m_impl(new Impl) {}

DynamicConfigKeyValueStore::DynamicConfigKeyValueStore(const DynamicConfigKeyValueStore& other)
    : m_impl(new Impl(*other.m_impl)) {}

DynamicConfigKeyValueStore&
DynamicConfigKeyValueStore::operator=(const DynamicConfigKeyValueStore& other) {
    if (this != &other) {
        // Copying before deleting means that an allocation failure leaves this store with its old
        // contents.
        Impl* copy = new Impl(*other.m_impl);
        delete m_impl;
        m_impl = copy;
    }
    return *this;
}

DynamicConfigKeyValueStore::~DynamicConfigKeyValueStore() {
    delete m_impl;
}

unsigned int DynamicConfigKeyValueStore::getNumKeys() const {
    return static_cast<unsigned int>(m_impl->keys.size());
}

const char* DynamicConfigKeyValueStore::getKey(unsigned int index) const {
    if (index >= m_impl->keys.size()) {
        Log::error("%s: index out of range",
                   "TarvelDevice::Common::DynamicConfigKeyValueStore::getKey");
        return nullptr;
    }
    // The text belongs to the store, so the pointer is good at most until the store is assigned to
    // or destroyed.
    return m_impl->keys[index].c_str();
}

const char* DynamicConfigKeyValueStore::getValue(unsigned int index) const {
    if (index >= m_impl->keys.size()) {
        Log::error("%s: index out of range",
                   "TarvelDevice::Common::DynamicConfigKeyValueStore::getValue");
        return nullptr;
    }
    return m_impl->values.at(m_impl->keys[index]).c_str();
}

const char* DynamicConfigKeyValueStore::getValueByKey(const char* key) const {
    const auto found = m_impl->values.find(StringHelpers::createString(key));
    return found == m_impl->values.end() ? nullptr : found->second.c_str();
}

bool DynamicConfigKeyValueStore::isValidKeyValue(const char* key, const char* value) const {
    static const char* const kName =
        "TarvelDevice::Common::DynamicConfigKeyValueStore::isValidKeyValue";
    if (StringHelpers::isNullOrEmpty(key)) {
        Log::warn("%s: Key/Value combination was invalid. Key was null or empty", kName);
        return false;
    }
    // Only null is refused; an empty value is legal, so the line "a=" stores "a" with empty text.
    if (value == nullptr) {
        Log::warn("%s: Key/Value combination was invalid. Value was null", kName);
        return false;
    }
    // The first value wins: after "a=1", a later "a=2" is refused and "a" stays "1".
    if (m_impl->values.count(key) != 0) {
        Log::warn("%s: Key/Value combination was invalid. The key was already added.", kName);
        return false;
    }
    return true;
}

bool DynamicConfigKeyValueStore::addDynamicConfigKeyValue(const char* key, const char* value) {
    if (!isValidKeyValue(key, value)) {
        Log::error("%s: Could not add entry because it was invalid.",
                   "TarvelDevice::Common::DynamicConfigKeyValueStore::addDynamicConfigKeyValue");
        return false;
    }
    m_impl->keys.emplace_back(key);
    m_impl->values.emplace(key, value);
    return true;
}

DynamicConfigParser::DynamicConfigParser() = default;

DynamicConfigParser::~DynamicConfigParser() = default;

DynamicConfigKeyValueStore DynamicConfigParser::parse(const char* message) const {
    static const char* const kName = "TarvelDevice::Common::DynamicConfigParser::parse";
    DynamicConfigKeyValueStore result;
    const std::string text = StringHelpers::createString(message);
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        // The last line may lack a newline. It then ends at the text's end, and lineStart moves to
        // size + 1, which stops the loop.
        if (lineEnd == std::string::npos) {
            lineEnd = text.size();
        }
        const std::string line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (line.empty()) {
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            Log::warn("%s: Cannot add '%s'. Does not have a clear key/value seperation.", kName,
                      line.c_str());
            continue;
        }
        // Only the first "=" separates, so "url=a=b" gives the key "url" and the value "a=b".
        // Nothing is trimmed: spaces around "=" and a carriage return before the newline stay in
        // the pair.
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        // A refused pair, such as the empty key from "=x", costs only its own line; parsing goes
        // on with the next.
        if (!result.addDynamicConfigKeyValue(key.c_str(), value.c_str())) {
            Log::warn("%s: key:'%s' and value:'%s' could not be added.", kName, key.c_str(),
                      value.c_str());
        }
    }
    return result;
}

} // namespace Common
} // namespace TarvelDevice
