#pragma once
// The forms of a page. A form is no control of its own: it is a script
// object that knows its attributes (action, encoding, event scripts, flags)
// and one entry per field, which survives the page being laid out again, so
// a field rebuilt on a later pass gets back what the reader typed. The form
// list holds every form of the session's current content, finds forms by
// name for scripts, makes the forms and fields a book's forms index
// defines, orders a screen's fields for the tab key, and writes and reads
// the changed values of persistent forms (see HtmlFormState.cpp).
//
// Submitting builds an address of the action with a query of the
// successful fields (names and values percent-encoded as URI components)
// and hands it to the list's host, which navigates there. The method is
// not used: the same address is built for GET and POST.

#include "bookengine/base/ByteStream.h"
#include "bookengine/base/Rect.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WeakRef.h"
#include "bookengine/base/WideString.h"
#include "bookengine/layout/FormList.h"
#include "bookengine/script/ScriptObject.h"

#include <cstdint>
#include <memory>
#include <vector>

class Control;
class ContentSource;
class FormField;
class GenericPlatform;
class HtmlFormList;
class IndexReader;
class ReaderHost;
class Window;
struct IndexPosition;

// A page element a script runs for: kind 3 a form field (with its form), 4
// another scriptable element.
struct FormScriptElement {
    int32_t kind = 0;
    ScriptObject* object = nullptr;
    ScriptObject* form = nullptr;
};

// What the form list asks of the session that holds it.
class FormListHost {
public:
    // Runs a script for the element at the point; the result (when asked
    // for) is the quoted text of the script's value. False when it fails.
    virtual bool runFormScript(const FormScriptElement& element, const WideString& script,
                               const Point& point, WideString* result) = 0;
    // Opens the address a submit built; false when it is not opened.
    virtual bool navigateTo(const WideString& address) = 0;
    // The reader identifier a submitted form may carry; false for none.
    virtual bool readerIdentifier(WideString& out) = 0;
    // The reader host (fonts of restricted input, drawing resources), or none.
    virtual ReaderHost* formReaderHost() = 0;

protected:
    ~FormListHost() = default;
};

// One named field of a form, in creation order. The field showing an entry
// belongs to the page's flow unless the form made it (a substitute or a
// field the forms index defines, or an entry read back from saved state):
// then the entry holds the form's reference to it.
struct FormEntry {
    int32_t position = -1;
    WideString name;
    WideString initialValue;
    WideString currentValue;
    FormField* field = nullptr; // the field showing the entry, or none
    RefPtr<FormField> made;     // the field when the form made it
    bool owned = false;         // the form makes the entry's fields
    bool masked = false;        // a password field was attached
};

class HtmlForm : public ScriptObject, public PageForm {
public:
    // Script member numbers.
    static constexpr uint32_t kMemberReset = 77;
    static constexpr uint32_t kMemberSubmit = 78;
    static constexpr uint32_t kMemberName = 281;

    explicit HtmlForm(HtmlFormList* list);
    // Owned fields are deleted, the others detached; values that refer to
    // the form are cleared.
    ~HtmlForm() override;
    HtmlForm(const HtmlForm&) = delete;
    HtmlForm& operator=(const HtmlForm&) = delete;

    // The FORM tag's attributes; both range ends become the position.
    bool readAttributes(uint32_t position, HtmlTag& tag);

    // ---- the page face ----
    void setPageWindow(Window* window, Control* view) override;
    ImageObject* buildField(MarkupTokenizer& tag, uint32_t position,
                            const uint8_t* fontSpec) override;

    // ---- entries and fields ----
    bool findEntry(int32_t position, const WideString* name, uint32_t& index) const;
    bool addField(FormField* field, const WideString& name, int32_t position, bool owned);
    void detachField(FormField* field);
    bool createTableField(const WideString& name, FormField*& out, int32_t position);
    bool createSubstituteField(uint32_t entry, int32_t kindCode, int32_t position);
    uint32_t entryCount() const { return m_entries.count(); }
    FormEntry& entry(uint32_t i) const { return m_entries.at(i); }

    // ---- submit and reset ----
    bool submit();
    bool submitWithEvent();
    void reset();
    void resetFields();
    bool isUnchanged();

    // ---- saved state ----
    bool saveState(ByteStream& stream);
    bool loadState(ByteStream& stream);

    // ---- the script face ----
    int32_t kind() override { return 4; }
    void findMember(ScriptStatus& status, const ScriptMemberName& name, ScriptMemberRef& reference,
                    bool create) override;
    void callMember(ScriptStatus& status, const ScriptMemberRef& reference, uint32_t count,
                    ScriptValueStack& stack, ScriptValue& result) override;
    void getValue(ScriptStatus& status, const ScriptMemberRef& reference, ScriptValueStore& store,
                  ScriptValue& result, uint32_t hint) override;
    void onStoreEvent(int32_t event, ScriptValueStore* store) override;

    // ---- attributes ----
    HtmlFormList* list() const { return m_list; }
    void setList(HtmlFormList* list) { m_list = list; }
    Window* window() const { return m_window; }
    Control* view() const { return m_view; }
    void clearView() { m_view = nullptr; }
    GenericPlatform* resources() const { return m_resources; }
    void setResources(GenericPlatform* resources) { m_resources = resources; }
    const WideString& name() const { return m_name; }
    void setName(const WideString& name) { m_name = name; }
    const WideString& action() const { return m_action; }
    void setAction(const WideString& action) { m_action = action; }
    void setOnSubmit(const WideString& script) { m_onSubmit = script; }
    void setOnReset(const WideString& script) { m_onReset = script; }
    int32_t method() const { return m_method; }
    int32_t encoding() const { return m_encoding; }
    void setMethod(int32_t method) { m_method = method; }
    void setEncoding(int32_t encoding) { m_encoding = encoding; }
    bool autoSubmit() const { return m_autoSubmit; }
    void setAutoSubmit(bool on) { m_autoSubmit = on; }
    bool persistent() const { return m_persistent; }
    void setPersistent(bool on) { m_persistent = on; }
    bool closing() const { return m_closing; }
    int32_t rangeStart() const { return m_rangeStart; }
    int32_t rangeEnd() const { return m_rangeEnd; }
    void setRange(int32_t start, int32_t end) {
        m_rangeStart = start;
        m_rangeEnd = end;
    }
    int32_t ownerId() const { return m_ownerId; }
    void setOwnerId(int32_t id) { m_ownerId = id; }
    WeakRefList& weakRefs() { return m_weakRefs; }

private:
    // Runs one of the form's own scripts; false when it failed or its
    // result cancels ("false", "0" or an empty text).
    bool runCancellable(const WideString& script);
    // The field's current state text (its field's, else the entry's).
    bool currentState(const FormEntry& entry, WideString& out);
    // The options of a SELECT element read from the tokenizer.
    FormField* buildSelect(MarkupTokenizer& tag);

    WeakRefList m_weakRefs;
    HtmlFormList* m_list;
    Window* m_window = nullptr;
    GenericPlatform* m_resources = nullptr;
    ScriptValueStore* m_store = nullptr;
    Control* m_view = nullptr;
    WideString m_name;
    WideString m_action;
    int32_t m_method = 0;
    int32_t m_encoding = 0;
    WideString m_onReset;
    WideString m_onSubmit;
    TypedSegmentedArray<FormEntry> m_entries{2};
    bool m_autoSubmit = false;
    bool m_closing = false;
    bool m_persistent = false;
    int32_t m_rangeStart = 0;
    int32_t m_rangeEnd = 0;
    int32_t m_ownerId = -1;
};

// The saved block of one persistent form whose form has not been made since
// it was read.
struct SavedFormState {
    WideString name;
    ByteStream state;

    void clear();
    void moveFrom(SavedFormState& other);
};

class HtmlFormList : public ScriptObject, public FormList {
public:
    HtmlFormList();
    ~HtmlFormList() override;
    HtmlFormList(const HtmlFormList&) = delete;
    HtmlFormList& operator=(const HtmlFormList&) = delete;

    // ---- set by the session ----
    void setHost(FormListHost* host) { m_host = host; }
    FormListHost* host() const { return m_host; }
    void setResources(GenericPlatform* resources) { m_resources = resources; }
    GenericPlatform* resources() const { return m_resources; }
    // The content the forms belong to (not counted) and the book's forms
    // index (counted through its table; null for none).
    void setContentSource(ContentSource* source) { m_source = source; }
    ContentSource* contentSource() const { return m_source; }
    void setFormsIndex(IndexReader* index) { m_formsIndex = index; }
    IndexReader* formsIndex() const { return m_formsIndex; }

    // ---- the layout's face ----
    PageForm* formByName(const WideString& name, HtmlTag& formTag, uint32_t position,
                         int32_t ownerId) override;
    PageForm* formAtPosition(uint32_t position, int32_t ownerId) override;
    bool sortByTabOrder(TypedSegmentedArray<RectRegion>& regions) override;

    // ---- forms ----
    HtmlForm* formFromIndex(bool follow, IndexPosition entry);
    bool indexOfForm(const WideString& name, uint32_t& index) const;
    uint32_t formCount() const { return static_cast<uint32_t>(m_forms.size()); }
    HtmlForm* form(uint32_t i) const { return m_forms.at(i).get(); }
    // Appends a made form (the list owns it); false on memory (the form is
    // then deleted).
    bool appendForm(HtmlForm* form);
    // 0: every form, the forms index and the content forgotten; otherwise
    // the forms of that owner that are not persistent (persistent ones only
    // lose their view).
    void releaseForms(int32_t ownerId);

    // ---- saved state ----
    bool saveStates(ByteStream& stream, bool release);
    bool loadStates(ByteStream& stream);
    void applySavedState(HtmlForm& form);
    uint32_t savedStateCount() const { return m_savedStates.count(); }
    const SavedFormState& savedState(uint32_t i) const { return m_savedStates.at(i); }

    // ---- the script face ----
    void findMember(ScriptStatus& status, const ScriptMemberName& name, ScriptMemberRef& reference,
                    bool create) override;
    void onStoreEvent(int32_t event, ScriptValueStore* store) override;

private:
    void freeSavedStates();
    // A form leaves the list: a script of it may still run, so it is
    // destroyed when the dispatch running is over, no longer knowing the
    // list.
    void retire(std::unique_ptr<HtmlForm> form);

    std::vector<std::unique_ptr<HtmlForm>> m_forms;
    TypedSegmentedArray<SavedFormState> m_savedStates{2};
    GenericPlatform* m_resources = nullptr;
    FormListHost* m_host = nullptr;
    ContentSource* m_source = nullptr;
    IndexReader* m_formsIndex = nullptr;
    ScriptValueStore* m_store = nullptr;
};

// The strings of one saved block: each text is written once, later uses
// refer back to it by its number in the block.
class FormStateStrings {
public:
    explicit FormStateStrings(ByteStream& stream) : m_stream(stream) {}
    bool write(const WideString& text);
    bool read(WideString& out);

private:
    ByteStream& m_stream;
    TypedSegmentedArray<WideString> m_texts{4};
};

// Whether an action address may carry the reader identifier: an address of
// the book (no scheme, or "oeb:") always, an external one only over
// "https:".
bool actionTakesReaderIdentifier(const WideString& action);
