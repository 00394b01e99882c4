#pragma once

#include <memory>

#include <QList>
#include <QMap>
#include <QString>
#include <QtGlobal>

class QSqlQuery;

namespace TarvelDevice {
namespace Common {
class WebRequest;
} // namespace Common
namespace Metrics {
class MetricEvent;
} // namespace Metrics
} // namespace TarvelDevice

namespace PWG {

class WebserviceCall;
class WebserviceCaller;

// One usage or failure event, stored in the tables Metrics and MetricsData until it is
// uploaded. At most MetricsLimit events are kept: storing one more pushes out the oldest of
// the lowest level among those at most as important as the new one.
class MetricEvent {
public:
    static constexpr int MetricsLimit = 1000;

    // Now, level 1, no component, name or data.
    MetricEvent();
    ~MetricEvent();
    MetricEvent(const MetricEvent&) = delete;
    MetricEvent& operator=(const MetricEvent&) = delete;

    // Each refuses (with a warning) a text the device library would not send: empty, or
    // holding ":", a carriage return or a line feed. The old value then stays.
    bool setComponent(const QString& component);
    bool setName(const QString& name);
    // 0 debug to 4 critical; any other level is never stored.
    void setLevel(int level);
    // A later value of the same key replaces the earlier one.
    bool addExtendedData(const QString& key, const QString& value);
    // Seconds since 1970-01-01 UTC, 64-bit.
    void setTimestamp(qint64 seconds);

    qint64 timestamp() const { return m_timestamp; }
    int level() const { return m_level; }
    QString component() const { return m_component; }
    QString name() const { return m_name; }
    const QMap<QString, QString>& extendedData() const { return m_extendedData; }

    // Stores the event (and its data) in one transaction; false when it was not stored.
    bool reportMetric();
    // An event with these values and, when the key is not empty, one pair.
    static bool report(const QString& component, const QString& name, int level, const QString& key,
                       const QString& value);

    // Stored events; 0 when the count fails.
    static int countMetrics();
    // Deletes every stored event.
    static void clearMetrics();
    // Deletes the events whose id is at most lastEventId (those an upload selected), not
    // those stored since.
    static bool clearMetricsUpTo(qint64 lastEventId);

    // Every stored event as a library event, in the order they were stored, their pairs in
    // the order they were stored; domain "PaperwingApp". The highest event id selected goes
    // to *lastEventId (0 when none).
    static QList<std::shared_ptr<TarvelDevice::Metrics::MetricEvent>>
    selectAllMetrics(qint64* lastEventId = nullptr);

    // Builds the upload of every stored event: a new library upload request with the key,
    // the program's software version and the events, kept alive by a process-wide holder
    // until the next upload (which replaces it). Answers its web request (owned by that
    // holder), null when none could be built. The web-service call is made from it.
    static TarvelDevice::Common::WebRequest* prepareUpload(const QString& key);
    // A new call, not started, for the upload prepareUpload builds; null when no request could
    // be built or there is no caller. The creator starts it and deletes it when it has ended;
    // after its success, clearUploadedMetrics deletes what it sent.
    static WebserviceCall* uploadMetrics(const QString& key, WebserviceCaller* caller);
    // The highest event id of the upload prepared last; 0 when it had none.
    static qint64 uploadedUpToEventId();
    // After the upload's success: deletes the events it sent.
    static bool clearUploadedMetrics();
    // Lets go of the upload prepared last, once its call has ended: uploadedUpToEventId is 0
    // again, as at start.
    static void discardPreparedUpload();

private:
    bool insertExtendedData(qint64 eventId);
    bool removeExtraMetric();

    qint64 m_timestamp;
    int m_level = 1;
    QString m_component;
    QString m_name;
    QMap<QString, QString> m_extendedData;
    std::unique_ptr<QSqlQuery> m_eventInsertQuery;
    std::unique_ptr<QSqlQuery> m_dataInsertQuery;
    std::unique_ptr<QSqlQuery> m_removalQuery;
};

} // namespace PWG
