/*
 * Reads and writes the values of one component through two prepared statements, one for reading
 * and one for writing. Each is prepared when first needed and then reused with new bindings. A
 * null text stands for "no value" throughout, which lets remove be a write of null and contains a
 * test of what getValue returns.
 */
#include "app/services/Configuration.h"

#include <QDebug>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

#include "app/services/Database.h"

namespace PWG {

Configuration::Configuration(const QString& component, QObject* parent)
    : QObject(parent), m_component(component) {}

Configuration::~Configuration() = default;

bool Configuration::onOwningThread(const char* function) const {
    // The thread compared is the one this QObject belongs to, so moveToThread would change which
    // thread is accepted.
    if (QThread::currentThread() == thread()) {
        return true;
    }
    qCritical() << function << "called from a thread that does not own the database connection";
    return false;
}

QString Configuration::getValue(const QString& key) {
    const char* const function = "PWG::Configuration::getValue";
    if (key.isEmpty() || !onOwningThread(function)) {
        return QString();
    }
    // A store yet to be made holds nothing; one that failed to open is read no more.
    if (Database::isOpeningDeferred() || Database::isUnavailable()) {
        return QString();
    }
    if (!m_selectQuery) {
        m_selectQuery = Database::prepareQuery(QStringLiteral(
            "SELECT value FROM configuration WHERE component=:component AND key=:key"));
        // A failed preparation leaves the pointer null, so the next call tries again.
        if (!m_selectQuery) {
            return QString();
        }
    }
    m_selectQuery->bindValue(QStringLiteral(":component"), m_component);
    m_selectQuery->bindValue(QStringLiteral(":key"), key);
    QString result;
    if (!m_selectQuery->exec() || !m_selectQuery->isActive()) {
        qCritical() << function << "Error reading from configuration from PWG Database.";
        m_selectQuery->finish();
        return QString();
    }
    // A missing row and a NULL value both skip this block and leave the result null.
    if (m_selectQuery->next() && !m_selectQuery->isNull(0)) {
        result = m_selectQuery->value(0).toString();
        // Keeps a stored empty text apart from "no value", since contains tests isNull.
        if (result.isNull()) {
            result = QStringLiteral("");
        }
    }
    // Resets the statement, which would otherwise stay active and hold SQLite's read lock between
    // calls.
    m_selectQuery->finish();
    return result;
}

bool Configuration::setValue(const QString& key, const QString& value) {
    if (key.isEmpty() || !onOwningThread("PWG::Configuration::setValue")) {
        return false;
    }
    if (!m_insertQuery) {
        m_insertQuery = Database::prepareQuery(
            QStringLiteral("INSERT OR REPLACE INTO configuration (\"component\", \"key\", "
                           "\"value\") VALUES (:component, :key, :value)"));
        if (!m_insertQuery) {
            return false;
        }
    }
    m_insertQuery->bindValue(QStringLiteral(":component"), m_component);
    m_insertQuery->bindValue(QStringLiteral(":key"), key);
    // A null QString inside a QVariant is not a null variant in Qt 6.
    m_insertQuery->bindValue(QStringLiteral(":value"),
                             value.isNull() ? QVariant(QMetaType::fromType<QString>())
                                            : QVariant(value));
    // SQLite does not count the row that REPLACE deletes, so overwriting a value gives 1, just as
    // a new row does.
    const bool result = m_insertQuery->exec() && m_insertQuery->numRowsAffected() == 1;
    m_insertQuery->finish();
    return result;
}

bool Configuration::remove(const QString& key) {
    return setValue(key, QString());
}

bool Configuration::contains(const QString& key) {
    // A value that cannot be read counts as absent, a stored empty text as present.
    return !getValue(key).isNull();
}

} // namespace PWG
