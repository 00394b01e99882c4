/*
 * Sends a list of documents one at a time, driven by the signals of the document under way. A
 * caller sets the list, lets findSendable settle the place and calls sendCurrent; after that
 * onDocumentSent moves on by itself until no document is left or one fails. The place, the sending
 * flag and the one document listened to are the shared state, and they change together.
 */
#include "app/services/SendQueue.h"

#include <QDebug>

#include "app/services/WebserviceCaller.h"

namespace PWG {

SendQueue::SendQueue(WebserviceCaller* caller, QObject* parent)
    : QObject(parent), m_caller(caller) {}

SendQueue::~SendQueue() {
    stopListening();
}

void SendQueue::setDocuments(const QVector<Document*>& documents) {
    if (m_sending) {
        // This must come before the list is replaced, because cancel finds the document to abort
        // through the current place.
        cancel();
    }
    stopListening();
    m_documents.clear();
    for (Document* document : documents) {
        m_documents.append(QPointer<Document>(document));
    }
    m_currentIndex = 0;
}

QVector<Document*> SendQueue::documents() const {
    QVector<Document*> result;
    for (const QPointer<Document>& document : m_documents) {
        if (document) {
            result.append(document.data());
        }
    }
    return result;
}

int SendQueue::currentIndex() const {
    return m_currentIndex;
}

Document* SendQueue::currentDocument() const {
    return m_currentIndex >= 0 && m_currentIndex < m_documents.size()
               ? m_documents.at(m_currentIndex).data()
               : nullptr;
}

bool SendQueue::isSending() const {
    return m_sending;
}

void SendQueue::setDocumentCheck(std::function<bool(Document*)> check) {
    m_check = std::move(check);
}

void SendQueue::setPreparation(std::function<void(Document*)> prepare) {
    m_prepare = std::move(prepare);
}

bool SendQueue::findSendable(bool skipRefused) {
    // The place itself is the loop variable, so it rests on the document found or refused, or past
    // the end. A document that has been destroyed counts as refused.
    for (; m_currentIndex < m_documents.size(); ++m_currentIndex) {
        Document* document = currentDocument();
        if (document != nullptr && (!m_check || m_check(document))) {
            return true;
        }
        if (!skipRefused) {
            return false;
        }
    }
    return false;
}

void SendQueue::sendCurrent() {
    Document* document = currentDocument();
    if (document == nullptr) {
        qCritical().noquote() << "PWG::SendQueue::sendCurrent"
                              << "Null document!";
        emit failed(Document::DocumentProcessing, Document::errorText(ClientError));
        return;
    }
    if (m_prepare) {
        m_prepare(document);
    }
    // The flag and the connections come before sendDocument, so a signal emitted during that call
    // is not missed.
    m_sending = true;
    listenTo(document);
    document->sendDocument(m_caller);
}

void SendQueue::cancel() {
    // Listening ends first, so an error the document signals while aborting is not reported as
    // failed.
    stopListening();
    m_sending = false;
    Document* document = currentDocument();
    if (document == nullptr) {
        return;
    }
    if (document->getStatus() != Document::DocumentSent) {
        document->abortSendDocument();
    } else {
        // With the connections gone onDocumentSent will not run for this document, so its step is
        // made here.
        ++m_currentIndex;
    }
}

void SendQueue::listenTo(Document* document) {
    stopListening();
    m_listening = document;
    connect(document, &Document::documentSendProgress, this, &SendQueue::progress);
    connect(document, &Document::documentSendError, this, &SendQueue::onDocumentError);
    connect(document, &Document::documentSent, this, &SendQueue::onDocumentSent);
}

void SendQueue::stopListening() {
    if (m_listening) {
        m_listening->disconnect(this);
    }
    m_listening = nullptr;
}

void SendQueue::onDocumentSent() {
    stopListening();
    // With the second of three documents refused, the place goes from 0 to 1, findSendable moves
    // it to 2, and after that document it is 3 and the queue finishes.
    ++m_currentIndex;
    if (findSendable(true)) {
        sendCurrent();
        return;
    }
    // The flag is cleared before the signal, so a slot already sees the queue at rest.
    m_sending = false;
    emit finished();
}

void SendQueue::onDocumentError(Document::DocumentStatus status, QString error) {
    // The place stays: the next start resumes this document from its state.
    stopListening();
    m_sending = false;
    emit failed(status, error);
}

} // namespace PWG
