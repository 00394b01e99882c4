/*
 * Discards log lines: printOutput has an empty body and ignores its arguments.
 */
#include "devicesdk/common/DefaultLogOutput.h"

namespace TarvelDevice {
namespace Common {

DefaultLogOutput::~DefaultLogOutput() = default;

void DefaultLogOutput::printOutput(const char*, SdkLogLevel, LogType) {}

} // namespace Common
} // namespace TarvelDevice
