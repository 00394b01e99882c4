#pragma once

#include <memory>

#include <QObject>
#include <QString>

class QSqlQuery;

namespace PWG {

// Text values per component and key in the database table Configuration. A key whose row
// is missing or whose value is NULL has no value; removing a key leaves its row with NULL.
//
// Use it only on the thread that made it, which must own the database connection: from any
// other thread every operation logs a critical line and fails without touching the
// database.
class Configuration : public QObject {
    Q_OBJECT
public:
    explicit Configuration(const QString& component, QObject* parent = nullptr);
    ~Configuration() override;

    // Null when the key is empty, has no value, or cannot be read; a stored empty text is
    // an empty, non-null text.
    QString getValue(const QString& key);
    // True when exactly one row was inserted or replaced; a null value stores NULL.
    bool setValue(const QString& key, const QString& value);
    // setValue with a null value.
    bool remove(const QString& key);
    bool contains(const QString& key);

    QString component() const { return m_component; }

private:
    bool onOwningThread(const char* function) const;

    std::unique_ptr<QSqlQuery> m_selectQuery;
    std::unique_ptr<QSqlQuery> m_insertQuery;
    QString m_component;
};

} // namespace PWG
