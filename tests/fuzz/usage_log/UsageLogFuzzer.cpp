// The usage log over arbitrary bytes, twice: as its "LogF" record file
// (written out and opened as the reader opens it), and as an in-memory
// record database whose records are each a buffer of exactly their size,
// so any read past a stored record shows. Each log gets a few hosts and
// counts a few texts, some of them taken from the input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/base/WideString.h"
#include "bookengine/layout/UsageLog.h"
#include "tests/fuzz/support/FuzzFile.h"

using fuzzsupport::check;

namespace {

// Up to 40 units of the input from at, one byte each (a text that crosses
// the 32-unit counter key).
WideString textFrom(const uint8_t* data, size_t size, size_t at) {
    WideString text;
    for (size_t i = at; i < size && i < at + 40; ++i) {
        const char16_t unit = data[i];
        text.append(&unit, 1);
    }
    return text;
}

void exercise(UsageLog& log, const uint8_t* data, size_t size) {
    log.addLogHost(u"http://log.example/a", u"", 2);
    log.addLogHost(u"http://log.example/b", u"ab", 3);
    log.addLogHost(textFrom(data, size, size / 2), textFrom(data, size, size / 3), 2);
    const WideString texts[] = {WideString(u"abc"), WideString(u"  chapter \r\n"),
                                WideString(u"\u0141ong"), textFrom(data, size, 0),
                                textFrom(data, size, size / 4)};
    for (int round = 0; round < 2; ++round)
        for (const WideString& text : texts)
            log.countLogAs(text);
    RecordDatabase* database = log.database();
    check(database != nullptr);
    // Every counter the log wrote lies within its records.
    for (uint32_t i = 0; i < database->recordCount(); ++i) {
        PdbRecord* record = database->getRecord(i, false);
        if (record)
            database->releaseRecord(record);
    }
    log.clearLogHosts();
    check(log.hostCount() == 0);
    log.countLogAs(u"abc");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzzsupport::scratchPath("usage", ".log");
    if (!fuzzsupport::writeInput(path, data, size))
        return 0;
    if (UsageLog* log = UsageLog::create(EncodedString(path.c_str()))) {
        exercise(*log, data, size);
        delete log;
    }

    size_t rest = 0;
    std::unique_ptr<RecordDatabase> records = fuzzsupport::databaseOf(data, size, 64, &rest);
    if (records) {
        UsageLog log(records.release());
        exercise(log, data, size);
    }
    return 0;
}
