/*
 * Turns a call's error value into two texts: a fixed key for metrics, which stays the same in
 * every language, and a message translated at each call. Both switches have no default, so a
 * compiler can warn when a new enumerator is not handled.
 */
#include "app/services/WebserviceErrorType.h"

#include <QCoreApplication>

namespace PWG {

QString webserviceErrorKey(WebserviceErrorType error) {
    switch (error) {
    case NetworkError:
        return QStringLiteral("NetworkError");
    case AuthenticationError:
        return QStringLiteral("AuthenticationError");
    case TimeoutError:
        return QStringLiteral("TimeoutError");
    case ClientError:
        return QStringLiteral("ClientError");
    case ServiceError:
        return QStringLiteral("ServiceError");
    }
    // The enum has int as its underlying type and can hold an unlisted number such as 7, which
    // ends here.
    return QStringLiteral("UnknownError");
}

QString webserviceErrorMessage(WebserviceErrorType error) {
    switch (error) {
    case NetworkError:
        // The context and the source text together form the lookup key in the translation files,
        // so changing either loses the translation.
        return QCoreApplication::translate("PWG::Document", "Network error occurred.");
    case AuthenticationError:
        return QCoreApplication::translate("PWG::Document", "An authentication failure occurred.");
    case TimeoutError:
        return QCoreApplication::translate("PWG::Document",
                                           "Time out while waiting for the service response.");
    case ClientError:
        return QCoreApplication::translate("PWG::Document", "An internal error occurred.");
    case ServiceError:
        return QCoreApplication::translate("PWG::Document", "Service returned error.");
    }
    return QCoreApplication::translate("PWG::Document", "Unknown error");
}

} // namespace PWG
