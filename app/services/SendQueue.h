#pragma once

#include <functional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include "app/services/Document.h"

namespace PWG {

class WebserviceCaller;

// The documents of a send, sent one after another, each through its own pipeline; only one is
// on its way at a time. The queue keeps its place: a document that failed or was cancelled is
// sent again (resuming from the state it stopped in) by the next start, a sent one is passed
// by. It shows nothing: what a document needs before it goes (its checks, the title, author
// and devices a window holds) comes through the two functions it is given.
class SendQueue : public QObject {
    Q_OBJECT

public:
    explicit SendQueue(WebserviceCaller* caller, QObject* parent = nullptr);
    ~SendQueue() override;

    // The documents that can be sent, in order; not owned (a document that goes is left out).
    // The place goes back to the first; a send under way is cancelled.
    void setDocuments(const QVector<Document*>& documents);
    QVector<Document*> documents() const;
    int currentIndex() const;
    // The document at the current place, null past the end.
    Document* currentDocument() const;
    bool isSending() const;

    // Asked before a document is sent; false refuses it (the check says why).
    void setDocumentCheck(std::function<bool(Document*)> check);
    // Called just before a document is sent, to give it what it is sent with.
    void setPreparation(std::function<void(Document*)> prepare);

    // The first document from the current place that the check accepts becomes current; a
    // refused one is passed by when skipRefused is set and stops the search otherwise. False
    // when none is left (or the search stopped).
    bool findSendable(bool skipRefused);
    // Sends the current document, prepared first.
    void sendCurrent();
    // Stops the document on its way (a later start resumes it); when it had been sent the
    // place moves on to the next.
    void cancel();

signals:
    void progress(PWG::Document::DocumentStatus status, qint64 progress, qint64 total);
    void failed(PWG::Document::DocumentStatus status, QString error);
    // Every document has been sent or refused.
    void finished();

private slots:
    void onDocumentSent();
    void onDocumentError(PWG::Document::DocumentStatus status, QString error);

private:
    void listenTo(Document* document);
    void stopListening();

    QPointer<WebserviceCaller> m_caller;
    QVector<QPointer<Document>> m_documents;
    int m_currentIndex = 0;
    bool m_sending = false;
    QPointer<Document> m_listening;
    std::function<bool(Document*)> m_check;
    std::function<void(Document*)> m_prepare;
};

} // namespace PWG
