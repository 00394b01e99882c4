/*
 * Stores usage events in the database and turns the stored ones into an upload. reportMetric
 * checks an event, inserts it with its pairs in one transaction and then trims the table when it
 * has reached the limit. For an upload, prepareUpload selects what is stored and keeps the library
 * request and the highest selected id in a process-wide holder, and uploadMetrics makes a call
 * from it. After the call has succeeded, clearUploadedMetrics deletes up to that id;
 * discardPreparedUpload comes last, since it forgets the id.
 */
#include "app/services/MetricEvent.h"

#include <ctime>

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QSqlQuery>
#include <QVariant>
#include <QVariantList>

#include "app/services/AppGlobals.h"
#include "app/services/Database.h"
#include "app/services/UserSettings.h"
#include "app/services/WebserviceCaller.h"
#include "devicesdk/common/WebRequest.h"
#include "devicesdk/metrics/MetricEvent.h"
#include "devicesdk/metrics/UploadMetricsRequest.h"

namespace PWG {

namespace {

using LibraryEvent = TarvelDevice::Metrics::MetricEvent;

// The device library's own rule decides, applied to the UTF-8 form that selectAllMetrics later
// hands it.
bool isValidText(const QString& text) {
    return LibraryEvent::isValidString(text.toUtf8().constData());
}

// Keeps the library request alive, because the web request prepareUpload answers belongs to it,
// together with the id up to which its events may be deleted.
struct UploadHolder {
    std::unique_ptr<TarvelDevice::Metrics::UploadMetricsRequest> request;
    qint64 lastEventId = 0;
};

UploadHolder& uploadHolder() {
    static UploadHolder s_holder;
    return s_holder;
}

} // namespace

MetricEvent::MetricEvent() : m_timestamp(QDateTime::currentSecsSinceEpoch()) {}

MetricEvent::~MetricEvent() = default;

bool MetricEvent::setComponent(const QString& component) {
    if (!isValidText(component)) {
        qWarning() << "PWG::MetricEvent::setComponent"
                   << "Invalid component";
        return false;
    }
    m_component = component;
    return true;
}

bool MetricEvent::setName(const QString& name) {
    if (!isValidText(name)) {
        qWarning() << "PWG::MetricEvent::setName"
                   << "Invalid name";
        return false;
    }
    m_name = name;
    return true;
}

void MetricEvent::setLevel(int level) {
    // Taken unchecked; reportMetric refuses a level outside 0 to 4.
    m_level = level;
}

bool MetricEvent::addExtendedData(const QString& key, const QString& value) {
    // Both texts are checked before the insert, so a refused value leaves the pair already stored
    // under that key as it was.
    if (!isValidText(key) || !isValidText(value)) {
        qWarning() << "PWG::MetricEvent::addExtendedData"
                   << "Invalid extended data";
        return false;
    }
    m_extendedData.insert(key, value);
    return true;
}

void MetricEvent::setTimestamp(qint64 seconds) {
    m_timestamp = seconds;
}

// Goes from the cheap checks to the database: name, component and level first, then whether the
// store is still to be opened or unavailable, and only then the insert and the trimming.
bool MetricEvent::reportMetric() {
    const char* const function = "PWG::MetricEvent::reportMetric";
    if (m_name.isEmpty() || m_component.isEmpty()) {
        qWarning() << function << "Empty metric name";
        return false;
    }
    // 5 is the level that is never stored; nothing outside 0 to 4 has a letter either.
    if (m_level < 0 || m_level > 4) {
        return false;
    }
    // Until a store yet to be made has opened, the event waits for it as it stands now.
    if (Database::isOpeningDeferred()) {
        // The values are captured by copy because this event may be gone when the store opens. The
        // answer is then whenOpen's and does not tell whether the event was stored in the end.
        return Database::whenOpen(nullptr,
                                  [timestamp = m_timestamp, level = m_level,
                                   component = m_component, name = m_name, data = m_extendedData] {
                                      // MetricEvent cannot be copied, so a new one is filled field
                                      // by field. Its constructor set the current time, which the
                                      // captured timestamp replaces; the texts already passed the
                                      // setters' check.
                                      MetricEvent event;
                                      event.m_timestamp = timestamp;
                                      event.m_level = level;
                                      event.m_component = component;
                                      event.m_name = name;
                                      event.m_extendedData = data;
                                      event.reportMetric();
                                  });
    }
    if (Database::isUnavailable()) {
        return false;
    }
    // Prepared on the first report and kept, so reporting the same object again reuses the
    // statement.
    if (!m_eventInsertQuery) {
        m_eventInsertQuery = Database::prepareQuery(
            QStringLiteral("INSERT INTO metrics ('timestamp', 'level', 'component', 'name')"
                           "VALUES (:timestamp, :level, :component, :name)"));
        if (!m_eventInsertQuery) {
            return false;
        }
    }
    // The transaction covers the event's row and its pairs, so a failure among the pairs takes the
    // event back as well.
    Database::beginTransaction();
    m_eventInsertQuery->bindValue(QStringLiteral(":timestamp"), m_timestamp);
    m_eventInsertQuery->bindValue(QStringLiteral(":level"), m_level);
    m_eventInsertQuery->bindValue(QStringLiteral(":component"), m_component);
    m_eventInsertQuery->bindValue(QStringLiteral(":name"), m_name);
    const bool inserted = m_eventInsertQuery->exec();
    if (inserted && !m_extendedData.isEmpty()) {
        // The new row's id ties the pairs to the event. It is read before finish lets go of the
        // statement's result.
        const qint64 eventId = m_eventInsertQuery->lastInsertId().toLongLong();
        if (!insertExtendedData(eventId)) {
            // The statement is finished before the transaction ends, here and on the normal path,
            // so that it is no longer active at that point.
            m_eventInsertQuery->finish();
            Database::rollback();
            qCritical() << function << "Inserting extended data failed!";
            return false;
        }
    }
    m_eventInsertQuery->finish();
    Database::endTransaction(inserted);
    if (!inserted) {
        qCritical() << function << "Reporting metric failed!";
        return false;
    }
    // The count includes the event just stored. With 998 events before, it is 999 and nothing is
    // removed; with 999 before, it is 1000, which is not below the limit, so one goes and 999
    // remain. A failed count reads as 0 and skips the removal.
    if (countMetrics() < MetricsLimit) {
        return true;
    }
    if (removeExtraMetric()) {
        qDebug() << function << "Metric limit reached, removed a metric";
        return true;
    }
    qCritical() << function << "Removing extra metric failed!";
    return false;
}

// The setters' answers are not looked at. A refused component or name stays empty, so reportMetric
// answers false; a refused pair is merely left out and the event is stored without it.
bool MetricEvent::report(const QString& component, const QString& name, int level,
                         const QString& key, const QString& value) {
    MetricEvent event;
    event.setComponent(component);
    event.setName(name);
    event.setLevel(level);
    if (!key.isEmpty()) {
        event.addExtendedData(key, value);
    }
    return event.reportMetric();
}

// Runs inside reportMetric's transaction, which also undoes it on failure. One batch inserts all
// pairs from three lists of equal length: for event 7 with the keys a and b, the ids are 7 and 7,
// the keys a and b. QMap iterates by key, so the pairs are inserted in key order.
bool MetricEvent::insertExtendedData(qint64 eventId) {
    if (!m_dataInsertQuery) {
        m_dataInsertQuery = Database::prepareQuery(
            QStringLiteral("INSERT INTO metricsdata ('eventid', 'key', 'value')VALUES (?, ?, ?)"));
        if (!m_dataInsertQuery) {
            return false;
        }
    }
    QVariantList ids;
    QVariantList keys;
    QVariantList values;
    for (auto it = m_extendedData.constBegin(); it != m_extendedData.constEnd(); ++it) {
        ids.append(eventId);
        keys.append(it.key());
        values.append(it.value());
    }
    // The placeholders are positional, so the lists must be bound in the order of the columns:
    // eventid, key, value.
    m_dataInsertQuery->addBindValue(ids);
    m_dataInsertQuery->addBindValue(keys);
    m_dataInsertQuery->addBindValue(values);
    const bool result = m_dataInsertQuery->execBatch();
    m_dataInsertQuery->finish();
    return result;
}

// Chooses the lowest level first, then the earliest timestamp, then the lowest id, among events no
// more important than this one. A new event of level 1 pushes out an event of level 0 if there is
// one, otherwise the oldest of level 1. The new event is itself a candidate: when the others are
// all of level 2 or higher, it is the one removed.
bool MetricEvent::removeExtraMetric() {
    if (!m_removalQuery) {
        m_removalQuery = Database::prepareQuery(QStringLiteral(
            "DELETE FROM metrics WHERE metrics.eventid IN (SELECT metrics.eventid FROM metrics "
            "WHERE metrics.level <= :level ORDER BY metrics.level, metrics.timestamp, "
            "metrics.eventid LIMIT 1)"));
        if (!m_removalQuery) {
            return false;
        }
    }
    Database::beginTransaction();
    m_removalQuery->bindValue(QStringLiteral(":level"), m_level);
    // A statement that ran but deleted no row counts as a failure too.
    const bool result = m_removalQuery->exec() && m_removalQuery->numRowsAffected() == 1;
    m_removalQuery->finish();
    Database::endTransaction(result);
    return result;
}

// A failure cannot be told from an empty table: both answer 0.
int MetricEvent::countMetrics() {
    QSqlQuery query(Database::connection());
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM metrics")) || !query.next()) {
        return 0;
    }
    return query.value(0).toInt();
}

void MetricEvent::clearMetrics() {
    QSqlQuery query(Database::connection());
    if (!query.exec(QStringLiteral("DELETE FROM metrics"))) {
        qCritical() << "PWG::MetricEvent::clearMetrics"
                    << "Remove metrics failed!";
    }
}

bool MetricEvent::clearMetricsUpTo(qint64 lastEventId) {
    // Prepared anew for each call, as a static method has no event object to keep the statement
    // in.
    std::unique_ptr<QSqlQuery> query =
        Database::prepareQuery(QStringLiteral("DELETE FROM metrics WHERE eventid <= :last"));
    if (!query) {
        qCritical() << "PWG::MetricEvent::clearMetricsUpTo"
                    << "Remove metrics failed!";
        return false;
    }
    query->bindValue(QStringLiteral(":last"), lastEventId);
    if (!query->exec()) {
        qCritical() << "PWG::MetricEvent::clearMetricsUpTo"
                    << "Remove metrics failed!";
        return false;
    }
    return true;
}

// The outer join gives one row for each pair, and a single row with a null key and value for an
// event without pairs. An event with two pairs thus arrives as two rows, which are gathered into
// one library event here. When the select fails, the list is empty and the id stays 0, the same as
// for an empty table.
QList<std::shared_ptr<LibraryEvent>> MetricEvent::selectAllMetrics(qint64* lastEventId) {
    QList<std::shared_ptr<LibraryEvent>> events;
    if (lastEventId != nullptr) {
        *lastEventId = 0;
    }
    QSqlQuery query(Database::connection());
    // Ordered, so the upload lists the events as they were stored and the highest id is
    // the last one sent.
    if (!query.exec(QStringLiteral(
            "SELECT metrics.eventid, metrics.timestamp, metrics.level,metrics.component, "
            "metrics.name, metricsdata.key, metricsdata.value FROM metrics LEFT OUTER JOIN "
            "metricsdata ON metrics.eventid = metricsdata.eventid "
            "ORDER BY metrics.eventid, metricsdata.rowid"))) {
        qCritical() << "PWG::MetricEvent::selectAllMetrics"
                    << "Select metrics failed";
        return events;
    }
    // Finds the library event already made for an id, so that its further rows only add pairs; the
    // list keeps the order of the rows.
    QHash<qint64, std::shared_ptr<LibraryEvent>> made;
    qint64 highest = 0;
    while (query.next()) {
        const qint64 eventId = query.value(0).toLongLong();
        // A reference to the hash's slot: an id not seen before yields a null pointer, which the
        // block below fills in place.
        std::shared_ptr<LibraryEvent>& event = made[eventId];
        if (!event) {
            event = std::make_shared<LibraryEvent>();
            const time_t seconds = static_cast<time_t>(query.value(1).toLongLong());
            struct tm broken {};
            // Breaks the seconds down as UTC, independent of the machine's time zone, into a local
            // struct instead of the shared one gmtime uses.
            gmtime_r(&seconds, &broken);
            event->setTime(broken);
            event->setDomain("PaperwingApp");
            event->setLevel(query.value(2).toInt());
            event->setComponent(query.value(3).toString().toUtf8().constData());
            event->setName(query.value(4).toString().toUtf8().constData());
            events.append(event);
            highest = qMax(highest, eventId);
        }
        // Null in the row of an event that has no pairs.
        if (!query.isNull(5) && !query.isNull(6)) {
            event->addExtendedData(query.value(5).toString().toUtf8().constData(),
                                   query.value(6).toString().toUtf8().constData());
        }
    }
    if (lastEventId != nullptr) {
        *lastEventId = highest;
    }
    return events;
}

// Replaces the holder's content, so a web request answered by an earlier call is no longer valid
// after this one. With nothing stored, the request is still built, just without events.
TarvelDevice::Common::WebRequest* MetricEvent::prepareUpload(const QString& key) {
    qDebug() << "PWG::MetricEvent::uploadMetrics"
             << "Uploading metrics";
    UploadHolder& holder = uploadHolder();
    holder.request = std::make_unique<TarvelDevice::Metrics::UploadMetricsRequest>();
    // Stays 0 until the web request exists, so that clearUploadedMetrics deletes nothing after an
    // upload that could not be built.
    holder.lastEventId = 0;
    holder.request->setKey(key.toUtf8().constData());
    holder.request->setSoftwareVersion(AppGlobals::getSoftwareVersion());
    qint64 lastEventId = 0;
    const auto events = selectAllMetrics(&lastEventId);
    for (const auto& event : events) {
        holder.request->addEvent(*event);
    }
    TarvelDevice::Common::WebRequest* request = holder.request->getWebRequest();
    if (request != nullptr) {
        holder.lastEventId = lastEventId;
    }
    return request;
}

WebserviceCall* MetricEvent::uploadMetrics(const QString& key, WebserviceCaller* caller) {
    // Tested before prepareUpload, so a missing caller leaves the upload prepared earlier in
    // place.
    if (caller == nullptr) {
        return nullptr;
    }
    const TarvelDevice::Common::WebRequest* request = prepareUpload(key);
    if (request == nullptr) {
        return nullptr;
    }
    // Works on a copy, so an override of the address from the settings does not change the request
    // the holder keeps.
    TarvelDevice::Common::WebRequest addressed(*request);
    WebserviceCaller::applyUrlOverride(
        "PWG::MetricEvent::uploadMetrics", QLatin1String(SettingsKeys::MuvUploadMetricsOverrideUrl),
        QStringLiteral("Overriding metrics upload service url with "), &addressed);
    return caller->createCall(addressed);
}

qint64 MetricEvent::uploadedUpToEventId() {
    return uploadHolder().lastEventId;
}

// Frees the library request and with it the web request prepareUpload answered. Called before
// clearUploadedMetrics, it would set the id to 0, and the events already sent would stay stored
// and go out again with the next upload.
void MetricEvent::discardPreparedUpload() {
    UploadHolder& holder = uploadHolder();
    holder.request.reset();
    holder.lastEventId = 0;
}

bool MetricEvent::clearUploadedMetrics() {
    const qint64 last = uploadHolder().lastEventId;
    // An id of 0 means that no event was sent, which counts as success without touching the
    // database. Otherwise the id is that of the upload prepared last, so this must run before
    // another one is prepared.
    return last <= 0 || clearMetricsUpTo(last);
}

} // namespace PWG
