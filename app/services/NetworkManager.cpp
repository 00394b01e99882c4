/*
 * Creates the network backend on demand and keeps it in step with the latest proxy choice. The
 * public setters turn ProxySettings into a NetworkProxy and end in chooseProxy, which stores it
 * and passes it to a backend that already exists. One mutex covers that step and the creation in
 * backend(), so a choice made on another thread cannot be lost between the two.
 */
#include "app/services/NetworkManager.h"

#include <QDebug>

#include "app/services/NetworkModule.h"

namespace PWG {

NetworkManager::NetworkManager(QObject* parent)
    : NetworkManager(NetworkModule::instance(), parent) {}

NetworkManager::NetworkManager(NetworkModule& module, QObject* parent)
    : QObject(parent), m_module(module) {}

NetworkManager::~NetworkManager() = default;

INetworkBackend* NetworkManager::backend() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_backendTried) {
        // Set before the attempt, so a failed creation is not repeated and later calls return null
        // at once.
        m_backendTried = true;
        m_backend = m_module.createBackend();
        if (m_backend && m_proxy) {
            m_backend->setProxy(*m_proxy);
        }
    }
    return m_backend.get();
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
    // Only the type is filled in; the settings argument is not read.
    NetworkProxy proxy;
    proxy.type = NetworkProxy::None;
    chooseProxy(proxy);
}

void NetworkManager::setSystemProxy(ProxySettings) {
    qDebug() << "PWG::NetworkManager::setSystemProxy"
             << "Set SYSTEM proxy";
    NetworkProxy proxy;
    proxy.type = NetworkProxy::System;
    chooseProxy(proxy);
}

void NetworkManager::setCustomProxy(ProxySettings settings) {
    qDebug() << "PWG::NetworkManager::setCustomProxy"
             << "Set CUSTOM proxy";
    NetworkProxy proxy;
    proxy.type = NetworkProxy::Custom;
    proxy.host = settings.getHost();
    proxy.port = settings.getPort();
    proxy.user = settings.getUser();
    proxy.password = settings.getPassword();
    chooseProxy(proxy);
}

void NetworkManager::chooseProxy(const NetworkProxy& proxy) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stored even when a backend exists; without one, backend() applies it later.
    m_proxy = proxy;
    if (m_backend) {
        m_backend->setProxy(proxy);
    }
}

} // namespace PWG
