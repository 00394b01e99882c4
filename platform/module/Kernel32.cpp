// The Kernel32 system module: the functions callers look up by name.

#include "platform/base/WideText.h"
#include "platform/locale/Locale.h"
#include "platform/module/SystemModules.h"

PWG_DLLEXPORT int WINAPI GetSystemDefaultLocaleName(LPWSTR name, int capacity) {
    // The sign is checked before the cast to size_t below, where a negative capacity would turn
    // into a huge one.
    if (!name || capacity <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The name is fetched into a local string first, so an error in the lookup leaves the caller's
    // buffer untouched.
    std::u16string locale;
    if (const DWORD error = PwgSystemDefaultLocaleName(locale); error != ERROR_SUCCESS) {
        SetLastError(error);
        return 0;
    }
    if (!pwg::copyWide(locale, name, static_cast<size_t>(capacity))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The count includes the NUL: "en-US" answers 6, so 0 is free to mean failure.
    return static_cast<int>(locale.size() + 1);
}

PWG_DLLEXPORT BOOL WINAPI SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone,
                                                          const SYSTEMTIME* utc,
                                                          SYSTEMTIME* local) {
    return PwgUtcToLocalSystemTime(zone, utc, local);
}

PWG_DLLEXPORT BOOL WINAPI TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* zone,
                                                          const SYSTEMTIME* local,
                                                          SYSTEMTIME* utc) {
    return PwgLocalToUtcSystemTime(zone, local, utc);
}
