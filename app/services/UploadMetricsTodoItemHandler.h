#pragma once

#include <QPointer>
#include <QtGlobal>

#include "app/services/ITodoItemHandler.h"
#include "app/services/WebserviceErrorType.h"

namespace PWG {
class WebserviceCall;
class WebserviceCaller;
} // namespace PWG

// Takes the send commands (SND, CMND): a key ending in "SYSLOG:UPLOAD" uploads the stored
// metrics and, once the service has them, deletes the events it sent. Any other send
// command is reported unrecognised.
class UploadMetricsTodoItemHandler : public PWG::ITodoItemHandler {
    Q_OBJECT

public:
    explicit UploadMetricsTodoItemHandler(PWG::WebserviceCaller* caller);
    // A running upload is aborted; its item stays unanswered.
    ~UploadMetricsTodoItemHandler() override;

    void processTodoItem(QSharedPointer<TarvelDevice::Todo::TodoItem> todoItem) override;

public slots:
    // The upload succeeded.
    void finished();
    void error(PWG::WebserviceErrorType errorType);

private:
    QSharedPointer<TarvelDevice::Todo::TodoItem> m_todoItem;
    QPointer<PWG::WebserviceCaller> m_caller;
    QPointer<PWG::WebserviceCall> m_call;
    // The newest event the running upload carries; only events up to it are cleared.
    qint64 m_uploadedUpToEventId = 0;
};
