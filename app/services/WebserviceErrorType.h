#pragma once

#include <QMetaType>
#include <QString>

namespace PWG {

// How a web-service call failed.
enum WebserviceErrorType : int {
    NetworkError = 0,
    AuthenticationError = 1,
    TimeoutError = 2,
    ClientError = 3,
    ServiceError = 4,
};

// The key under which failure metrics record the error ("NetworkError" ...).
QString webserviceErrorKey(WebserviceErrorType error);
// The translated text shown to the user; "Unknown error" for a value outside the list.
QString webserviceErrorMessage(WebserviceErrorType error);

} // namespace PWG

Q_DECLARE_METATYPE(PWG::WebserviceErrorType)
