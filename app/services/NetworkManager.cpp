#include "app/services/NetworkManager.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>

namespace PWG {

NetworkManager::NetworkManager(QObject* parent)
    : QObject(parent), m_networkAccessManager(new QNetworkAccessManager()) {}

NetworkManager::~NetworkManager() {
    delete m_networkAccessManager;
}

QNetworkAccessManager* NetworkManager::getNetworkAccessManager() const {
    return m_networkAccessManager;
}

void NetworkManager::setProxy(ProxySettings settings) {
    switch (settings.getOption()) {
    case ProxyNone:
        setNoProxy(settings);
        break;
    case ProxySystem:
        setSystemProxy(settings);
        break;
    case ProxyCustom:
        setCustomProxy(settings);
        break;
    }
}

void NetworkManager::setNoProxy(ProxySettings) {
    qDebug() << "PWG::NetworkManager::setNoProxy"
             << "Set NO proxy";
    m_networkAccessManager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
}

void NetworkManager::setSystemProxy(ProxySettings) {
    qDebug() << "PWG::NetworkManager::setSystemProxy"
             << "Set SYSTEM proxy";
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    m_networkAccessManager->setProxy(QNetworkProxy(QNetworkProxy::DefaultProxy));
}

void NetworkManager::setCustomProxy(ProxySettings settings) {
    qDebug() << "PWG::NetworkManager::setCustomProxy"
             << "Set CUSTOM proxy";
    QNetworkProxy proxy;
    proxy.setHostName(settings.getHost());
    proxy.setPort(settings.getPort());
    proxy.setUser(settings.getUser());
    proxy.setPassword(settings.getPassword());
    proxy.setType(QNetworkProxy::HttpProxy);
    m_networkAccessManager->setProxy(proxy);
}

} // namespace PWG
