/*
 * Turns the single "error" child of a reply node into a newly allocated VRDSError, by looking for
 * known child names in a fixed order.
 */
#include "devicesdk/common/VRDSErrorParser.h"

#include "devicesdk/common/XMLNode.h"
#include "devicesdk/common/XMLParserHelpers.h"

namespace TarvelDevice {
namespace Common {

namespace {

struct ErrorName {
    const char* element;
    VRDSErrorType type;
};

// Tested in this order: the earliest that occurs exactly once decides.
const ErrorName kErrors[] = {
    {"customer_not_found", VrdsCustomerNotFound},
    {"device_already_registered", VrdsDeviceAlreadyRegistered},
    {"duplicate_account_name", VrdsDuplicateAccountName},
    {"message", VrdsMessage},
};

} // namespace

VRDSError* VRDSErrorParser::parseError(const XMLNode* node) {
    const XMLNode* error = XMLParserHelpers::findExactlyOneChild(node, "error");
    if (error == nullptr) {
        return nullptr;
    }
    for (const ErrorName& candidate : kErrors) {
        // With customer_not_found present twice and message once, the first name does not match
        // and the result is VrdsMessage.
        if (XMLParserHelpers::findExactlyOneChild(error, candidate.element) != nullptr) {
            return new VRDSError(candidate.type);
        }
    }
    // Not null: null is kept for a node without a single "error" child.
    return new VRDSError(VrdsUnrecognized);
}

} // namespace Common
} // namespace TarvelDevice
