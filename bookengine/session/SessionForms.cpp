/*
 * Connects the forms of the open document to the session. Binding hands them the host, the
 * document's forms table and the page layout, then loads the field states kept in the annotation
 * file; saving takes the states back there through a byte stream. What the forms need while in
 * use, such as running a script or opening an address, goes through the nested Host to the
 * session.
 */
#include "bookengine/session/SessionForms.h"

#include "bookengine/content/AnnotationFile.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReadingSession.h"

#include <vector>

// Unbinding first lets go of the forms and table of an earlier bind. The states come last, when
// the forms have their source and index.
void SessionForms::bind() {
    unbind();
    ReaderHost* host = m_session.host();
    ContentSource* source = m_session.contentSource();
    m_forms.setHost(&m_host);
    m_forms.setResources(host ? host->platform() : nullptr);
    m_forms.setContentSource(source);
    if (source) {
        m_table.adopt(source->openResource(WideString(u"special_table=forms")));
        IndexTable* table = toIndexTable(m_table.get());
        m_forms.setFormsIndex(table ? table->reader() : nullptr);
    }
    if (SessionLayoutContext* layout = m_session.layout())
        layout->setFormList(&m_forms);
    loadStates();
}

void SessionForms::loadStates() {
    AnnotationFile* annotations = m_session.annotations();
    if (!annotations)
        return;
    uint32_t length = 0;
    const uint8_t* bytes = annotations->getFormStates(&length);
    // Blocks are whole words: anything else is no saved state of ours.
    if (!bytes || length == 0 || length % 4 != 0)
        return;
    ByteStream stream;
    if (!stream.writeBytes(length, bytes))
        return;
    m_forms.loadStates(stream);
}

void SessionForms::saveStates(bool closing) {
    AnnotationFile* annotations = m_session.annotations();
    if (!annotations)
        return;
    ByteStream stream;
    // Nothing written (no forms) keeps the states stored before.
    if (!m_forms.saveStates(stream, closing) || !stream.ok())
        return;
    // A stream of length 0 skips the read and stores an empty state, which loadStates treats as
    // none.
    std::vector<uint8_t> bytes(stream.length());
    if (!bytes.empty() && !stream.read(bytes.data(), static_cast<uint32_t>(bytes.size())))
        return;
    annotations->setFormStates(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void SessionForms::unbind() {
    // The forms go first, because they were given the reader of the table released next.
    m_forms.releaseForms(0);
    m_table.release();
}

namespace {

// A field or form as the element of a widget script.
class FormWidgetElement : public WidgetElement {
public:
    explicit FormWidgetElement(const FormScriptElement& element) : m_element(element) {}
    int32_t elementKind() override { return m_element.kind; }
    ScriptObject* elementObject() override { return m_element.object; }
    ScriptObject* formObject() override { return m_element.form; }

private:
    FormScriptElement m_element;
};

} // namespace

bool SessionForms::Host::runFormScript(const FormScriptElement& element, const WideString& script,
                                       const Point& point, WideString* result) {
    // The element lives only for this call, on the stack.
    FormWidgetElement widget(element);
    return m_session.runWidgetEvent(&widget, script, point, result);
}

bool SessionForms::Host::navigateTo(const WideString& address) {
    // The status is not passed on; the caller learns only whether navigation succeeded.
    NavigateStatus status;
    return m_session.navigate(address, false, status);
}

bool SessionForms::Host::readerIdentifier(WideString& out) {
    ReaderHost* host = m_session.host();
    return host && host->readerId(out);
}

ReaderHost* SessionForms::Host::formReaderHost() {
    return m_session.host();
}
