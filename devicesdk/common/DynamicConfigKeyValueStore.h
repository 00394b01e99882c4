#pragma once

namespace TarvelDevice {
namespace Common {

class DynamicConfigParser;

// The pairs of one configuration message, in line order; keys are unique and compared
// exactly. Only the parser makes one.
class DynamicConfigKeyValueStore {
public:
    DynamicConfigKeyValueStore(const DynamicConfigKeyValueStore& other);
    DynamicConfigKeyValueStore& operator=(const DynamicConfigKeyValueStore& other);
    ~DynamicConfigKeyValueStore();

    unsigned int getNumKeys() const;
    // Null (with an error line) for an index out of range.
    const char* getKey(unsigned int index) const;
    const char* getValue(unsigned int index) const;
    // Null when absent.
    const char* getValueByKey(const char* key) const;
    bool isValidKeyValue(const char* key, const char* value) const;

private:
    friend class DynamicConfigParser;
    DynamicConfigKeyValueStore();
    bool addDynamicConfigKeyValue(const char* key, const char* value);

    class Impl;
    Impl* m_impl;
};

} // namespace Common
} // namespace TarvelDevice
