/*
 * Answers the default locale name from a process-wide override, an environment variable or a fixed
 * default, and checks its form at query time.
 */
#include "platform/locale/Locale.h"
#include "platform/base/WideText.h"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace {

std::mutex g_mutex;
std::optional<std::u16string> g_override;

bool isAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

} // namespace

bool PwgIsLocaleName(std::u16string_view name) {
    // LOCALE_NAME_MAX_LENGTH counts the NUL, so 84 characters pass and 85 fail.
    if (name.empty() || name.size() >= static_cast<size_t>(LOCALE_NAME_MAX_LENGTH) ||
        !isAsciiLetter(name.front())) {
        return false;
    }
    for (char16_t c : name) {
        if (!isAsciiLetter(c) && !(c >= u'0' && c <= u'9') && c != u'-') {
            return false;
        }
    }
    return true;
}

DWORD PwgSystemDefaultLocaleName(std::u16string& name) {
    std::u16string value = u"en-US";
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_override) {
            value = *g_override;
        } else if (const char* env = std::getenv("PWG_SYSTEM_LOCALE")) {
            value = pwg::fromUtf8(env);
        }
    }
    // The setter stores its text unchecked, so both sources are judged here: "en_US" fails on the
    // underscore, and name is left untouched.
    if (!PwgIsLocaleName(value)) {
        return ERROR_INVALID_DATA;
    }
    name = value;
    return ERROR_SUCCESS;
}

void PwgSetSystemDefaultLocaleName(const char16_t* name) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (name) {
        g_override = std::u16string(name);
    } else {
        g_override.reset();
    }
}
