#pragma once

#include <string>

namespace TarvelDevice {
namespace Authentication {

// One cookie a registration response hands to the device.
class Cookie {
public:
    Cookie();
    Cookie(const Cookie& other);
    Cookie& operator=(const Cookie& other);
    ~Cookie();

    // Store a non-null, non-empty text; otherwise store nothing and give false.
    bool setUrl(const char* url);
    bool setValue(const char* value);
    const char* getUrl() const;
    const char* getValue() const;

    static bool isValidUrl(const char* url);
    static bool isValidValue(const char* value);
    bool isValid() const;

private:
    std::string m_url;
    std::string m_value;
};

} // namespace Authentication
} // namespace TarvelDevice
