/*
 * Holds the address and value texts of one cookie, both empty at first. Each setter runs its
 * static check and leaves the stored text as it was when the input is null or empty; isValid gives
 * true once both texts are present.
 */
#include "devicesdk/authentication/Cookie.h"

#include "devicesdk/common/StringHelpers.h"

namespace TarvelDevice {
namespace Authentication {

using Common::StringHelpers;

Cookie::Cookie() = default;
Cookie::Cookie(const Cookie& other) = default;
Cookie& Cookie::operator=(const Cookie& other) = default;
Cookie::~Cookie() = default;

bool Cookie::setUrl(const char* url) {
    if (!isValidUrl(url)) {
        return false;
    }
    m_url = url;
    return true;
}

bool Cookie::setValue(const char* value) {
    if (!isValidValue(value)) {
        return false;
    }
    m_value = value;
    return true;
}

const char* Cookie::getUrl() const {
    // Points into the member string, so a later setUrl or assignment can invalidate it.
    return m_url.c_str();
}

const char* Cookie::getValue() const {
    return m_value.c_str();
}

bool Cookie::isValidUrl(const char* url) {
    return !StringHelpers::isNullOrEmpty(url);
}

bool Cookie::isValidValue(const char* value) {
    return !StringHelpers::isNullOrEmpty(value);
}

bool Cookie::isValid() const {
    return !m_url.empty() && !m_value.empty();
}

} // namespace Authentication
} // namespace TarvelDevice
