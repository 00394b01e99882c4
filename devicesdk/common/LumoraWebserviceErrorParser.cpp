/*
 * Maps the service's error XML to an enum value. It finds the single wrapper element, then tries a
 * table of known child names against it and allocates a result for the first match.
 */
#include "devicesdk/common/LumoraWebserviceErrorParser.h"

#include "devicesdk/common/XMLNode.h"
#include "devicesdk/common/XMLParserHelpers.h"

namespace TarvelDevice {
namespace Common {

namespace {

struct ErrorName {
    const char* element;
    LumoraWebserviceErrorType type;
};

// Tested in this order: the earliest that occurs exactly once decides.
const ErrorName kErrors[] = {
    {"FileNotFoundError", FileNotFoundError},
    {"DeviceAlreadyRegistered", DeviceAlreadyRegistered},
    {"CredentialsRequired", CredentialsRequired},
    {"InvalidQrid", InvalidQrid},
    {"InvalidOrder", InvalidOrder},
    {"InsufficientFunds", InsufficientFunds},
    {"UnknownError", UnknownError},
    {"UnBuyError", UnBuyError},
    {"DuplicateDeviceName", DuplicateDeviceName},
    {"InternalError", InternalError},
};

} // namespace

LumoraWebserviceError* LumoraWebserviceErrorParser::parseError(const XMLNode* node) {
    const XMLNode* error = XMLParserHelpers::findExactlyOneChild(node, "LumoraWebServicesError");
    if (error == nullptr) {
        // Null means that no error document was recognised, which callers must keep apart from
        // UnrecognizedError.
        return nullptr;
    }
    for (const ErrorName& candidate : kErrors) {
        // Only the element's presence counts, not its content. With one InvalidOrder and one
        // InternalError child, the result is InvalidOrder, because it stands earlier in the table.
        if (XMLParserHelpers::findExactlyOneChild(error, candidate.element) != nullptr) {
            return new LumoraWebserviceError(candidate.type);
        }
    }
    return new LumoraWebserviceError(UnrecognizedError);
}

} // namespace Common
} // namespace TarvelDevice
