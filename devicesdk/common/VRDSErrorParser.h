#pragma once

#include "devicesdk/common/VRDSError.h"

namespace TarvelDevice {
namespace Common {

class XMLNode;

class VRDSErrorParser {
public:
    // Reads the "error" child of the node; null when there is not exactly one. The caller
    // owns and deletes the result.
    static VRDSError* parseError(const XMLNode* node);
};

} // namespace Common
} // namespace TarvelDevice
