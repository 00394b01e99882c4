#include "app/services/CrashDetector.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "app/services/MetricEvent.h"
#include "app/services/UserSettings.h"

namespace {

// A marker holds whole seconds; the process starts a little before it writes one.
constexpr qint64 kStartSlackSeconds = 5;

QString executableOf(const QString& process) {
    QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(process));
    // A program replaced by an update while it runs still is this program.
    const QLatin1String deleted(" (deleted)");
    if (target.endsWith(deleted)) {
        target.chop(deleted.size());
    }
    return target;
}

// The process's start in seconds since the epoch; -1 when it cannot be read.
qint64 processStartTime(qint64 processId) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(processId));
    QFile system(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly) || !system.open(QIODevice::ReadOnly)) {
        return -1;
    }
    return CrashDetector::startTimeFrom(stat.readAll(), system.readAll(), sysconf(_SC_CLK_TCK));
}

} // namespace

CrashDetector::CrashDetector(QObject* parent)
    : QObject(parent), m_processId(QCoreApplication::applicationPid()),
      m_probe(&CrashDetector::isRunStillGoing) {}

void CrashDetector::initialize() {
    UserSettings* settings = UserSettings::instance();
    if (settings == nullptr) {
        return;
    }
    settings->setString(SettingsKeys::appStarted(m_processId),
                        QDateTime::currentDateTime().toString(Qt::TextDate));
}

qint64 CrashDetector::startTimeFrom(const QByteArray& processStat, const QByteArray& systemStat,
                                    long ticksPerSecond) {
    // The command name may hold blanks and parentheses: the fields follow the last ")".
    const qsizetype close = processStat.lastIndexOf(')');
    if (close < 0) {
        return -1;
    }
    const QList<QByteArray> fields = processStat.mid(close + 2).split(' ');
    // Field 22 of the whole line (start time in clock ticks after boot) is the 20th here.
    if (fields.size() < 20) {
        return -1;
    }
    bool ok = false;
    const qint64 ticks = fields.at(19).toLongLong(&ok);
    if (!ok || ticks < 0 || ticksPerSecond <= 0) {
        return -1;
    }
    qint64 bootTime = -1;
    for (const QByteArray& entry : systemStat.split('\n')) {
        if (entry.startsWith("btime ")) {
            bootTime = entry.mid(6).trimmed().toLongLong(&ok);
            if (!ok) {
                bootTime = -1;
            }
        }
    }
    const qint64 afterBoot = ticks / ticksPerSecond;
    // No clock reaches a start past the largest time: such texts are not the kernel's.
    if (bootTime < 0 || bootTime > std::numeric_limits<qint64>::max() - afterBoot) {
        return -1;
    }
    return bootTime + afterBoot;
}

void CrashDetector::setRunProbe(RunProbe probe) {
    m_probe = probe ? std::move(probe) : RunProbe(&CrashDetector::isRunStillGoing);
}

bool CrashDetector::isRunStillGoing(qint64 processId, const QDateTime& startedAt) {
    if (processId <= 0 || processId > INT32_MAX) {
        return false;
    }
    if (kill(static_cast<pid_t>(processId), 0) != 0 && errno != EPERM) {
        return false;
    }
    const QString executable = executableOf(QString::number(processId));
    if (executable.isEmpty() || executable != executableOf(QStringLiteral("self"))) {
        return false;
    }
    const qint64 started = processStartTime(processId);
    // Without a start time, a live run of this program keeps its marker.
    return started < 0 || !startedAt.isValid() ||
           started <= startedAt.toSecsSinceEpoch() + kStartSlackSeconds;
}

void CrashDetector::shutdown() {
    UserSettings* settings = UserSettings::instance();
    if (settings == nullptr) {
        return;
    }
    settings->remove(SettingsKeys::appStarted(m_processId));
    static const QRegularExpression marker(QStringLiteral("AppStarted\\[(\\d+)\\]"));
    const QDate today = QDate::currentDate();
    const QStringList keys = settings->getAllKeys();
    for (const QString& key : keys) {
        const QRegularExpressionMatch match = marker.match(
            key, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (!match.hasMatch()) {
            continue;
        }
        const QDateTime started = QDateTime::fromString(settings->getString(key), Qt::TextDate);
        if (!started.isValid()) {
            settings->remove(key);
            continue;
        }
        if (started.date().daysTo(today) < 1) {
            // Perhaps a run of today that is still going on.
            continue;
        }
        if (m_probe(match.captured(1).toLongLong(), started)) {
            qDebug() << "CrashDetector::shutdown"
                     << "A run from an earlier day is still going on" << key;
            continue;
        }
        qWarning() << "CrashDetector::shutdown"
                   << "Abnormal exit detected for " << key;
        PWG::MetricEvent event;
        event.setComponent(QStringLiteral("Application"));
        event.setName(QStringLiteral("AbnormalExit"));
        event.setLevel(2);
        event.reportMetric();
        settings->remove(key);
    }
}
