#pragma once
// The reading session's side of the page's forms: it binds them to the
// content shown and its forms index, runs their scripts, opens the
// addresses they submit, gives the reader identifier and keeps the
// persistent forms' states in the annotation file.

#include "bookengine/base/BookResource.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/session/HtmlForm.h"

class ReadingSession;

class SessionForms {
public:
    explicit SessionForms(ReadingSession& session) : m_host(session), m_session(session) {}
    SessionForms(const SessionForms&) = delete;
    SessionForms& operator=(const SessionForms&) = delete;

    HtmlFormList& list() { return m_forms; }
    // The forms take the content shown, its forms index and the reader
    // host's platform, and the layout builds its fields through them.
    void bind();
    // The forms of the content go (their saved blocks stay).
    void unbind();
    // The persistent forms' states from the annotation file, and back into
    // it (closing lets the forms go).
    void loadStates();
    void saveStates(bool closing);

private:
    // What the forms ask of the session: scripts, navigation, the reader id.
    class Host : public FormListHost {
    public:
        explicit Host(ReadingSession& session) : m_session(session) {}
        bool runFormScript(const FormScriptElement& element, const WideString& script,
                           const Point& point, WideString* result) override;
        bool navigateTo(const WideString& address) override;
        bool readerIdentifier(WideString& out) override;
        ReaderHost* formReaderHost() override;

    private:
        ReadingSession& m_session; // the owner of the forms
    };

    Host m_host;
    ReadingSession& m_session; // the owner
    HtmlFormList m_forms;
    RefPtr<BookResource> m_table; // the source's forms index
};
