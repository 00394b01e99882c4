#pragma once

#include "devicesdk/common/ILogOutput.h"

namespace TarvelDevice {
namespace Common {

// The sink in force until the application installs its own: it drops every line.
class DefaultLogOutput : public ILogOutput {
public:
    // constexpr so the process-wide instance is constant-initialised, ready before any
    // other static constructor can log.
    constexpr DefaultLogOutput() = default;
    ~DefaultLogOutput() override;
    void printOutput(const char* text, SdkLogLevel level, LogType type) override;
};

} // namespace Common
} // namespace TarvelDevice
