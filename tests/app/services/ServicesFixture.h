#pragma once

#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>

#include "app/services/Database.h"

// A fresh "pwg.db" made from the program's schema script, in a folder of its own.
class DatabaseFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("pwg.db"));
        PWG::Database::setScriptPrefix(QStringLiteral(":/SQL/"));
        ASSERT_EQ(PWG::Database::initialize(m_path, true), PWG::Database::DatabaseReady);
    }
    void TearDown() override { PWG::Database::close(); }

    // The first column of the first row; an invalid variant when there is none.
    QVariant scalar(const QString& statement) {
        QSqlQuery query(PWG::Database::connection());
        EXPECT_TRUE(query.exec(statement)) << statement.toStdString();
        return query.next() ? query.value(0) : QVariant();
    }
    bool run(const QString& statement) {
        QSqlQuery query(PWG::Database::connection());
        return query.exec(statement);
    }

    QTemporaryDir m_dir;
    QString m_path;
};
