/*
 * Collects the fields of one event and renders them as a single text line on demand. Setters check
 * their text or time before storing it, so a refused value leaves the earlier one in place.
 * getEventLine then checks that the required fields are set, builds the line and keeps it for
 * later calls. Every setter drops that kept line first, even when it goes on to refuse the value.
 */
#include "devicesdk/metrics/MetricEvent.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "devicesdk/common/Log.h"

using TarvelDevice::Common::Log;

namespace TarvelDevice {
namespace Metrics {

class MetricEvent::Impl {
public:
    struct tm time;
    // Renders as "I", so an event whose level was never set is informational.
    int level = 1;
    std::string domain;
    std::string component;
    std::string name;
    std::vector<std::pair<std::string, std::string>> extendedData;
    std::string message; // always empty: the line carries it as an empty last field
    // The rendered line kept by getEventLine; empty means it has to be built again.
    std::string line;

    // All zeros leaves tm_mday at 0, which isValidTime refuses, so an event is not valid until
    // setTime has succeeded.
    Impl() { std::memset(&time, 0, sizeof time); }
};

namespace {

// Level 1 and any number outside 0 to 4 give "I"; a level of 7, for instance, is rendered as "I"
// and not refused.
const char* levelLetter(int level) {
    switch (level) {
    case 0:
        return "D";
    case 2:
        return "W";
    case 3:
        return "E";
    case 4:
        return "C";
    default:
        return "I";
    }
}

} // namespace

MetricEvent::MetricEvent() : m_impl(new Impl) {}

MetricEvent::~MetricEvent() {
    delete m_impl;
}

bool MetricEvent::setTime(const struct tm& time) {
    // Done before the check, so a pointer from getEventLine must not be used after this call even
    // if it returns false.
    m_impl->line.clear();
    if (!isValidTime(time)) {
        Log::error("MetricEvent: setTime: time is invalid. time not set.");
        return false;
    }
    m_impl->time = time;
    return true;
}

bool MetricEvent::setDomain(const char* domain) {
    m_impl->line.clear();
    if (!isValidValue(domain)) {
        Log::error("MetricEvent: setDomain: Domain is invalid. Domain not set.");
        return false;
    }
    m_impl->domain = domain;
    return true;
}

bool MetricEvent::setComponent(const char* component) {
    m_impl->line.clear();
    if (!isValidValue(component)) {
        Log::error("MetricEvent: setComponent: Component is invalid. Component not set.");
        return false;
    }
    m_impl->component = component;
    return true;
}

bool MetricEvent::setName(const char* name) {
    m_impl->line.clear();
    if (!isValidValue(name)) {
        Log::error("MetricEvent: setName: name is invalid. Name not added");
        return false;
    }
    m_impl->name = name;
    return true;
}

void MetricEvent::setLevel(int level) {
    m_impl->line.clear();
    // Stored unchecked, because levelLetter has a letter for any number.
    m_impl->level = level;
}

bool MetricEvent::addExtendedData(const char* key, const char* value) {
    m_impl->line.clear();
    if (!isValidValue(key) || !isValidValue(value)) {
        Log::error("MetricEvent: addExtendedData: key or value is invalid. Extended data not "
                   "added");
        return false;
    }
    // Searched in order and updated in place: adding a=1, b=2, then a=3 renders as "a=3,b=2".
    for (auto& pair : m_impl->extendedData) {
        if (pair.first == key) {
            pair.second = value;
            return true;
        }
    }
    m_impl->extendedData.emplace_back(key, value);
    return true;
}

bool MetricEvent::isValidValue(const char* value) {
    if (value == nullptr || *value == '\0') {
        return false;
    }
    // The colon separates the fields of the line and a line break ends it, so either inside a
    // value would shift the fields or split the event. Spaces are allowed.
    if (std::strpbrk(value, ":\r\n") != nullptr) {
        Log::info("MetricEvent: isValidValue: returning false because it contains an illegal "
                  "character (:, CR, or NL)");
        return false;
    }
    // "," and "=" separate the extended-data pairs: a text holding one would add or
    // split pairs on the service side.
    if (std::strpbrk(value, ",=") != nullptr) {
        Log::info("MetricEvent: isValidValue: returning false because it contains an illegal "
                  "character (, or =)");
        return false;
    }
    return true;
}

bool MetricEvent::isValidString(const char* value) {
    return isValidValue(value);
}

bool MetricEvent::isValidTime(const struct tm& time) {
    // Ranges follow struct tm: months count from 0, years from 1900, and seconds run up to 61 to
    // leave room for leap seconds. A negative tm_year, meaning a year before 1900, is refused.
    if (time.tm_sec < 0 || time.tm_sec > 61 || time.tm_min < 0 || time.tm_min > 59 ||
        time.tm_hour < 0 || time.tm_hour > 23 || time.tm_mday < 1 || time.tm_mday > 31 ||
        time.tm_mon < 0 || time.tm_mon > 11 || time.tm_year < 0) {
        Log::info("MetricEvent: isValidTime: returning false because one of the time parameters "
                  "is out of range");
        return false;
    }
    return true;
}

// The setters never store an empty text, so an empty domain, component or name means it was not
// set successfully. Level and extended data are optional.
bool MetricEvent::isValid() const {
    if (!isValidTime(m_impl->time)) {
        Log::warn("MetricEvent: returning false because a valid time has not been set.");
        return false;
    }
    if (m_impl->domain.empty()) {
        Log::warn("MetricEvent: returning false because a valid domain has not been set.");
        return false;
    }
    if (m_impl->component.empty()) {
        Log::warn("MetricEvent: returning false because a valid component has not been set.");
        return false;
    }
    if (m_impl->name.empty()) {
        Log::warn("MetricEvent: returning false because a valid name has not been set.");
        return false;
    }
    return true;
}

const char* MetricEvent::getEventLine() const {
    if (!m_impl->line.empty()) {
        return m_impl->line.c_str();
    }
    if (!isValid()) {
        return nullptr;
    }
    char stamp[32];
    // 5 March 2024, 07:08:09 gives "240305:070809", 13 characters, well within the buffer.
    // strftime returns 0 when the result does not fit.
    const size_t stampLength = std::strftime(stamp, sizeof stamp, "%y%m%d:%H%M%S", &m_impl->time);
    if (stampLength == 0) {
        return nullptr;
    }

    // With that time, domain "app", level 2, component "net", name "retry" and pairs a=1 and b=2,
    // the line is "240305:070809 app: W net:retry:a=1,b=2:" plus a line feed. Without pairs, the
    // colons around them still stand, keeping the number of fields fixed.
    std::string line(stamp, stampLength);
    line += ' ';
    line += m_impl->domain;
    line += ": ";
    line += levelLetter(m_impl->level);
    line += ' ';
    line += m_impl->component;
    line += ':';
    line += m_impl->name;
    line += ':';
    for (size_t i = 0; i < m_impl->extendedData.size(); ++i) {
        if (i > 0) {
            line += ',';
        }
        line += m_impl->extendedData[i].first;
        line += '=';
        line += m_impl->extendedData[i].second;
    }
    line += ':';
    line += m_impl->message;
    line += '\n';
    // This const method can store the line because constness covers the m_impl pointer, not the
    // object behind it.
    m_impl->line = std::move(line);
    return m_impl->line.c_str();
}

} // namespace Metrics
} // namespace TarvelDevice
