#pragma once

#include <ctime>

namespace TarvelDevice {
namespace Metrics {

// One usage or failure event for the device-event service, rendered as one line:
//   YYMMDD:HHMMSS <domain>: <level letter> <component>:<name>:<k=v,...>:\n
class MetricEvent {
public:
    MetricEvent();
    ~MetricEvent();
    MetricEvent(const MetricEvent&) = delete;
    MetricEvent& operator=(const MetricEvent&) = delete;

    bool setTime(const struct tm& time);
    bool setDomain(const char* domain);
    bool setComponent(const char* component);
    bool setName(const char* name);
    void setLevel(int level);
    // An existing key keeps its position and takes the new value.
    bool addExtendedData(const char* key, const char* value);

    // Not null, not empty, and free of every separator of the event line.
    static bool isValidValue(const char* value);
    static bool isValidString(const char* value);
    static bool isValidTime(const struct tm& time);

    bool isValid() const;
    // The rendered line, or null when the event is not valid. Valid until the next
    // setter call or the event's destruction.
    const char* getEventLine() const;

private:
    class Impl;
    Impl* m_impl;
};

} // namespace Metrics
} // namespace TarvelDevice
