#pragma once

#include "devicesdk/common/LumoraWebserviceError.h"

namespace TarvelDevice {
namespace Common {

class XMLNode;

class LumoraWebserviceErrorParser {
public:
    // Reads the "LumoraWebServicesError" child of the node; null when there is not exactly
    // one. The caller owns and deletes the result.
    static LumoraWebserviceError* parseError(const XMLNode* node);
};

} // namespace Common
} // namespace TarvelDevice
