// The reading session's side of the page's forms: it binds them to the
// content shown and its forms index, runs their scripts, opens the
// addresses they submit and gives the reader identifier.

#include "bookengine/content/AnnotationFile.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReadingSession.h"

#include <vector>

void ReadingSession::bindForms() {
    unbindForms();
    m_forms.setHost(&m_formHost);
    m_forms.setResources(m_host ? m_host->platform : nullptr);
    m_forms.setContentSource(m_source);
    if (m_source) {
        m_formsTable = m_source->openResource(WideString(u"special_table=forms"));
        IndexTable* table = toIndexTable(m_formsTable);
        m_forms.setFormsIndex(table ? table->reader() : nullptr);
    }
    if (m_layout)
        m_layout->setFormList(&m_forms);
    loadFormStates();
}

void ReadingSession::loadFormStates() {
    if (!m_annotations)
        return;
    uint32_t length = 0;
    const uint8_t* bytes = m_annotations->getFormStates(&length);
    // Blocks are whole words: anything else is no saved state of ours.
    if (!bytes || length == 0 || length % 4 != 0)
        return;
    ByteStream stream;
    if (!stream.writeBytes(length, bytes))
        return;
    m_forms.loadStates(stream);
}

void ReadingSession::saveFormStates(bool closing) {
    if (!m_annotations)
        return;
    ByteStream stream;
    // Nothing written (no forms) keeps the states stored before.
    if (!m_forms.saveStates(stream, closing) || !stream.ok())
        return;
    std::vector<uint8_t> bytes(stream.length());
    if (!bytes.empty() && !stream.read(bytes.data(), static_cast<uint32_t>(bytes.size())))
        return;
    m_annotations->setFormStates(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void ReadingSession::unbindForms() {
    m_forms.releaseForms(0);
    if (m_formsTable)
        m_formsTable->release();
    m_formsTable = nullptr;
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

bool ReadingSession::FormHost::runFormScript(const FormScriptElement& element,
                                             const WideString& script, const Point& point,
                                             WideString* result) {
    FormWidgetElement widget(element);
    return m_session->runWidgetEvent(&widget, script, point, result);
}

bool ReadingSession::FormHost::navigateTo(const WideString& address) {
    NavigateStatus status;
    return m_session->navigate(address, false, status);
}

bool ReadingSession::FormHost::readerIdentifier(WideString& out) {
    ReaderHost* host = m_session->host();
    return host && host->readerId(out);
}

ReaderHost* ReadingSession::FormHost::formReaderHost() {
    return m_session->host();
}
