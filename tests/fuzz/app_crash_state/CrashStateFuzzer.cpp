// The crash detector's stored state. The input is split at its first zero byte: first the
// settings a profile holds, a line each, "key=value"; then a process's /proc/<id>/stat line and
// /proc/stat, split at the next zero byte.
//
// In a value, "@<days>" stands for the current date and time moved by that many days, in the
// text date form the markers are written in; in a key, "$" stands for this process's id and "^"
// for its parent's. A clean shutdown of the detector is run on these settings, asking the real
// probe of running processes, and its outcome is checked key by key: a key that begins with a
// marker is removed when its value is no date, or when it is of an earlier day and its run is
// over, and then reported once; every other key stays, unless it lives in the group of a key
// that is removed (the store removes a key's group with it). The start time is read from the two
// texts as they are, and from a well-formed stat line whose command name and start ticks the
// input gives.
#include <cstddef>
#include <cstdint>

#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <QtGlobal>

#include "app/services/CrashDetector.h"
#include "app/services/MetricEvent.h"
#include "app/services/UserSettings.h"
#include "tests/fuzz/support/FuzzCheck.h"
#include "tests/fuzz/support/MemoryDatabase.h"
#include "tests/fuzz/support/MemorySettings.h"

namespace {

using fuzzsupport::check;

QString valueOf(const QByteArray& text) {
    if (text.startsWith('@')) {
        bool ok = false;
        const int days = text.mid(1).toInt(&ok);
        if (ok && days > -100000 && days < 100000)
            return QDateTime::currentDateTime().addDays(days).toString(Qt::TextDate);
    }
    return QString::fromUtf8(text);
}

QString keyOf(const QByteArray& text) {
    QString key = QString::fromUtf8(text);
    key.replace(QLatin1Char('$'), QString::number(QCoreApplication::applicationPid()));
    key.replace(QLatin1Char('^'), QString::number(::getppid()));
    return key;
}

void checkShutdown(const QByteArray& settingsText) {
    UserSettings* store = UserSettings::instance();
    store->clear();
    for (const QByteArray& line : settingsText.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            store->setString(keyOf(line.left(equals)), valueOf(line.mid(equals + 1)));
    }
    // The keys as the store holds them, which may be spelt otherwise than set.
    QHash<QString, QString> before;
    for (const QString& key : store->getAllKeys())
        before.insert(key, store->getString(key));

    CrashDetector detector;
    const QString own = SettingsKeys::appStarted(detector.processId());
    // The probe's answer for each run it was asked about.
    QHash<QPair<qint64, qint64>, bool> running;
    int asked = 0;
    int over = 0;
    detector.setRunProbe([&](qint64 processId, const QDateTime& startedAt) {
        ++asked;
        check(startedAt.isValid());
        const bool going = CrashDetector::isRunStillGoing(processId, startedAt);
        running.insert({processId, startedAt.toSecsSinceEpoch()}, going);
        over += going ? 0 : 1;
        return going;
    });
    PWG::MetricEvent::clearMetrics();
    detector.shutdown();

    // A key removed takes the keys of its group along: those under another key (or under this
    // run's marker, which goes first) are not judged one by one.
    const auto nested = [&](const QString& key) {
        if (key.startsWith(own + QLatin1Char('/')))
            return true;
        for (auto other = before.constBegin(); other != before.constEnd(); ++other)
            if (key.startsWith(other.key() + QLatin1Char('/')))
                return true;
        return false;
    };
    static const QRegularExpression marker(QStringLiteral("^AppStarted\\[(\\d+)\\]"));
    const QDate today = QDate::currentDate();
    const QStringList after = store->getAllKeys();
    int earlier = 0;
    int earlierNested = 0;
    for (auto entry = before.constBegin(); entry != before.constEnd(); ++entry) {
        const QString& key = entry.key();
        bool stays = true;
        const QRegularExpressionMatch match = marker.match(key);
        const QDateTime started = QDateTime::fromString(entry.value(), Qt::TextDate);
        if (key == own) {
            stays = false;
        } else if (match.hasMatch()) {
            if (!started.isValid()) {
                stays = false;
            } else if (started.date().daysTo(today) >= 1) {
                ++(nested(key) ? earlierNested : earlier);
                const auto run =
                    qMakePair(match.captured(1).toLongLong(), started.toSecsSinceEpoch());
                check(nested(key) || running.contains(run));
                stays = running.value(run);
            }
        }
        if (!nested(key))
            check(after.contains(key) == stays);
        else if (stays != after.contains(key))
            check(!after.contains(key));
    }
    check(asked >= earlier && asked <= earlier + earlierNested);
    check(PWG::MetricEvent::countMetrics() == qMin(over, PWG::MetricEvent::MetricsLimit));
}

void checkStartTime(const QByteArray& processStat, const QByteArray& systemStat) {
    const qint64 ticks = static_cast<qint64>(qChecksum(processStat)) * 997;
    for (long perSecond : {-1L, 0L, 1L, 100L, 1000000L})
        CrashDetector::startTimeFrom(processStat, systemStat, perSecond);
    // A line as the kernel writes it: the command name in parentheses, however odd, then the
    // numbers, the start ticks the 22nd field.
    QByteArray line = "4242 (" + processStat.left(64) + ") S";
    for (int field = 4; field <= 52; ++field)
        line += ' ' + QByteArray::number(field == 22 ? ticks : field);
    line += '\n';
    check(CrashDetector::startTimeFrom(line, "cpu 1 2 3\nbtime 1700000000\nprocesses 9\n", 100) ==
          1700000000 + ticks / 100);
    check(CrashDetector::startTimeFrom(line, "cpu 1 2 3\n", 100) == -1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication application(*argc, *argv);
    fuzzsupport::useMemorySettings();
    fuzzsupport::useMemoryDatabase();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype cut = input.indexOf('\0');
    checkShutdown(cut < 0 ? input : input.left(cut));
    if (cut >= 0) {
        const QByteArray rest = input.mid(cut + 1);
        const qsizetype second = rest.indexOf('\0');
        checkStartTime(second < 0 ? rest : rest.left(second),
                       second < 0 ? QByteArray() : rest.mid(second + 1));
    }
    fuzzsupport::dropSettingsUpdates();
    return 0;
}
