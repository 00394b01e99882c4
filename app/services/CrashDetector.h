#pragma once

#include <functional>

#include <QByteArray>
#include <QDateTime>
#include <QObject>

// Notices runs of the program that ended without a clean shutdown. Each run leaves the
// setting "AppStarted[<process id>]" with its start time and removes it when it quits; a
// clean shutdown reports every marker of an earlier day whose run is over as an
// "AbnormalExit" metric and removes it.
class CrashDetector : public QObject {
    Q_OBJECT
public:
    // Whether the run that wrote a marker is still going on.
    using RunProbe = std::function<bool(qint64 processId, const QDateTime& startedAt)>;

    explicit CrashDetector(QObject* parent = nullptr);

    // Writes this run's marker.
    void initialize();

    // True when the process lives, runs this program's executable, and started no later
    // than the marker says (process ids are reused).
    static bool isRunStillGoing(qint64 processId, const QDateTime& startedAt);

    // A process's start in seconds since the epoch, from its /proc/<id>/stat line, /proc/stat
    // and the clock ticks a second; -1 when they do not give it.
    static qint64 startTimeFrom(const QByteArray& processStat, const QByteArray& systemStat,
                                long ticksPerSecond);

    // The probe shutdown asks; isRunStillGoing unless a test gives another.
    void setRunProbe(RunProbe probe);

    qint64 processId() const { return m_processId; }

public slots:
    // Connected to the application's aboutToQuit.
    void shutdown();

private:
    qint64 m_processId;
    RunProbe m_probe;
};
