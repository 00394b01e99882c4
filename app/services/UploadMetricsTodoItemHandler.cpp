/*
 * Runs one metrics upload at a time and answers its item when the call ends. processTodoItem
 * checks and keeps the item, has MetricEvent prepare a call from the item's key, connects both
 * outcomes and sends it. The call then ends in finished or error, which answer the kept item; only
 * finished deletes stored metrics. m_call marks an upload as running, and m_todoItem is the item
 * still owed an answer.
 */
#include "app/services/UploadMetricsTodoItemHandler.h"

#include <QByteArray>
#include <QDebug>

#include "app/services/MetricEvent.h"
#include "app/services/WebserviceCall.h"
#include "app/services/WebserviceCaller.h"

using TarvelDevice::Todo::TodoItem;

UploadMetricsTodoItemHandler::UploadMetricsTodoItemHandler(PWG::WebserviceCaller* caller)
    : m_caller(caller) {}

UploadMetricsTodoItemHandler::~UploadMetricsTodoItemHandler() {
    // Disconnected first, so that nothing the call emits while it is being deleted can reach a
    // handler that is itself being destroyed.
    if (m_call) {
        disconnect(m_call, nullptr, this, nullptr);
        delete m_call.data();
    }
}

void UploadMetricsTodoItemHandler::processTodoItem(QSharedPointer<TodoItem> todoItem) {
    static const char* const kFunction = "UploadMetricsTodoItemHandler::processTodoItem";
    if (todoItem.isNull()) {
        return;
    }
    if (todoItem->getAction() != TarvelDevice::Todo::SND ||
        todoItem->getType() != TarvelDevice::Todo::CMND ||
        !QByteArray(todoItem->getKey()).endsWith("SYSLOG:UPLOAD")) {
        qDebug().noquote() << kFunction << "Not a metrics upload command";
        emit Unrecognized(todoItem);
        return;
    }
    if (m_call) {
        // One upload at a time: the events of a second one would overlap the first's.
        qWarning().noquote() << kFunction << "A metrics upload is already running";
        emit failed(todoItem);
        return;
    }

    m_todoItem = todoItem;
    PWG::WebserviceCall* call =
        m_caller ? PWG::MetricEvent::uploadMetrics(QString::fromUtf8(todoItem->getKey()), m_caller)
                 : nullptr;
    if (call == nullptr) {
        // Nothing was sent, so the metrics stay for the next request of the service.
        qCritical().noquote() << kFunction << "The metrics upload call could not be made";
        const QSharedPointer<TodoItem> item = m_todoItem;
        m_todoItem.reset();
        emit failed(item);
        return;
    }
    // Copied now, because preparing another upload can change what MetricEvent reports; finished
    // compares the two.
    m_uploadedUpToEventId = PWG::MetricEvent::uploadedUpToEventId();
    call->setMetricName(QStringLiteral("MUVUploadMetricsError"));
    connect(call, &PWG::WebserviceCall::responseComplete, this,
            &UploadMetricsTodoItemHandler::finished);
    // Deletion is deferred because the call is still inside its own signal when this runs.
    connect(call, &PWG::WebserviceCall::responseComplete, call, &QObject::deleteLater);
    connect(call, &PWG::WebserviceCall::serviceError, this, &UploadMetricsTodoItemHandler::error);
    connect(call, &PWG::WebserviceCall::serviceError, call, &QObject::deleteLater);
    // Set before call(), so that an outcome reported from within it clears the pointer for good
    // instead of being overwritten afterwards.
    m_call = call;
    call->call();
}

void UploadMetricsTodoItemHandler::finished() {
    // Cleared here rather than when the deferred deletion happens, so that an item handed over
    // during the answer below is not refused as a second upload.
    m_call = nullptr;
    if (m_todoItem.isNull()) {
        return;
    }
    // Only the events this upload sent: those stored since stay for the next upload. The
    // holder of the last prepared upload may belong to a later one by now.
    if (PWG::MetricEvent::uploadedUpToEventId() == m_uploadedUpToEventId) {
        PWG::MetricEvent::clearUploadedMetrics();
    } else {
        // If this upload carried events up to 50 and another has since been prepared up to 80,
        // only those up to 50 are cleared.
        PWG::MetricEvent::clearMetricsUpTo(m_uploadedUpToEventId);
    }
    qDebug().noquote() << "UploadMetricsTodoItemHandler::finished"
                       << "Successfully uploaded metrics";
    // The member is emptied before the signal, since a receiver may hand over the next item from
    // inside it and a later reset would wipe that one.
    const QSharedPointer<TodoItem> item = m_todoItem;
    m_todoItem.reset();
    emit completed(item);
}

// The stored metrics are left alone, so a later upload can send them again.
void UploadMetricsTodoItemHandler::error(PWG::WebserviceErrorType errorType) {
    m_call = nullptr;
    qCritical().noquote() << "UploadMetricsTodoItemHandler::error"
                          << QStringLiteral("Upload metrics call failed with code ") +
                                 QString::number(static_cast<int>(errorType));
    if (m_todoItem.isNull()) {
        return;
    }
    const QSharedPointer<TodoItem> item = m_todoItem;
    m_todoItem.reset();
    emit failed(item);
}
