/*
 * Turns an update item into stored settings and an answer. A non-null item must have the right
 * action and type, then an address and a key, and then a version above the running build number.
 * The first check ends in Unrecognized and the second in failed, both with the settings untouched;
 * an old version ends in completed. A newer offer is written to UserSettings before
 * updateAvailable goes out, so a directly connected receiver can already read it there.
 */
#include "app/services/UpdateTodoHandler.h"

#include <QDebug>
#include <QStringList>
#include <QUrl>

#include "app/services/UserSettings.h"
#include "app/services/Utils.h"

namespace PWG {

namespace {

using TarvelDevice::Todo::TodoItem;

// The address for the log: without its query, which may carry a download signature.
QString shownUrl(const QString& url) {
    return QUrl(url).toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
}

} // namespace

UpdateTodoHandler::UpdateTodoHandler() = default;

void UpdateTodoHandler::processTodoItem(QSharedPointer<TodoItem> todoItem) {
    static const char* const kFunction = "PWG::UpdateTodoHandler::processTodoItem";
    qDebug() << kFunction;
    if (todoItem.isNull()) {
        return;
    }
    if (todoItem->getAction() != TarvelDevice::Todo::GET ||
        todoItem->getType() != TarvelDevice::Todo::WIRL) {
        // Not an update offer: answered, so that a queue that hands it here does not wait.
        emit Unrecognized(todoItem);
        return;
    }

    m_updateInfo = UpdateInfo();
    const QString url = QString::fromUtf8(todoItem->getURL());
    if (url.isEmpty() || *todoItem->getKey() == '\0') {
        emit failed(todoItem);
        return;
    }
    m_updateInfo.url = url;
    const QString title = QString::fromUtf8(todoItem->getTitle());
    qDebug().noquote() << kFunction << "Todo URL =" << shownUrl(url);
    qDebug().noquote() << kFunction << "Todo Title =" << title;

    // "version->120#forced->1#Fixes" gives version "120", forced true and description "Fixes". A
    // part without "->" becomes the description, and the last such part wins, so a '#' inside the
    // description cuts it. Parts with an unknown name are dropped.
    const QStringList parts = title.split(QLatin1Char('#'));
    for (const QString& part : parts) {
        const QStringList pieces = part.split(QLatin1String("->"));
        if (pieces.size() == 1) {
            m_updateInfo.description = pieces.first();
            continue;
        }
        const QString& name = pieces.at(0);
        if (name.compare(QLatin1String("version"), Qt::CaseInsensitive) == 0) {
            m_updateInfo.version = pieces.at(1);
        } else if (name.compare(QLatin1String("forced"), Qt::CaseInsensitive) == 0) {
            m_updateInfo.forced = pieces.at(1) == QLatin1String("1");
        }
    }

    // The version must be a whole number: "1.2" or a missing version counts as 0 and is ignored
    // below for any build number of 0 or more.
    bool isNumber = false;
    int version = m_updateInfo.version.toInt(&isNumber);
    if (!isNumber) {
        version = 0;
    }
    const int buildNumber = Utils::getBuildNumber();

    UserSettings* settings = UserSettings::instance();
    if (settings == nullptr) {
        qCritical().noquote() << kFunction << "No settings store to keep the update in";
        emit failed(todoItem);
        return;
    }
    if (version <= buildNumber) {
        qWarning().noquote() << kFunction
                             << QStringLiteral("Received Update Todo item with the version ") +
                                    m_updateInfo.version +
                                    QStringLiteral(". Current build number is ") +
                                    QString::number(buildNumber) +
                                    QStringLiteral(" Ignoring this update.");
        // Only the available flag is reset; the description, address and build number of an
        // earlier offer stay stored.
        settings->setBool(QLatin1String(SettingsKeys::UpdateAvailable), false);
        emit completed(todoItem);
        return;
    }

    settings->setBool(QLatin1String(SettingsKeys::UpdateAvailable), true);
    settings->setString(QLatin1String(SettingsKeys::UpdateDescription), m_updateInfo.description);
    settings->setBool(QLatin1String(SettingsKeys::UpdateForced), m_updateInfo.forced);
    settings->setString(QLatin1String(SettingsKeys::UpdateUrl), m_updateInfo.url);
    // A skip lasts only for the build it was stored with: with 120 stored, a repeated offer of 120
    // stays skipped, while 121 clears the flag. This has to run before the new build number is
    // stored, or the two would always match.
    if (settings->getBool(QLatin1String(SettingsKeys::UpdateSkip)) &&
        settings->getInt(QLatin1String(SettingsKeys::UpdateBuildNumber)) != version) {
        settings->setBool(QLatin1String(SettingsKeys::UpdateSkip), false);
    }
    settings->setInt(QLatin1String(SettingsKeys::UpdateBuildNumber), version);
    emit updateAvailable();
    emit completed(todoItem);
}

} // namespace PWG
