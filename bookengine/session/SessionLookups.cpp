// The reader host's dictionary lookups: one match is shown in the session
// (or offered to the word list), several in a popup with a heading row and
// each entry's text and inflections.
//
// Addresses built from a looked-up word carry it percent-encoded as a query
// component, so that a "&", "#" or "$" in the word stays part of the title;
// and every address of a lookup is opened relative to the document shown,
// confined to its folder.

#include "bookengine/base/LinkTarget.h"
#include "bookengine/base/OebUrl.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/base/WeakRef.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/content/DictionaryIdLookup.h"
#include "bookengine/content/DictionaryTables.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/session/DictionaryLookupRequests.h"
#include "bookengine/session/HistoryList.h"
#include "bookengine/session/ListPage.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/session/SessionCommandPages.h"
#include "bookengine/vela/IndexTagReader.h"
#include "bookengine/vela/VelaBook.h"

#include <vector>

namespace {

constexpr int32_t kLookupHeadingText = 5104;
constexpr uint32_t kDefinitionTag = 1;
constexpr uint32_t kRedirectTag = 25;
constexpr uint32_t kAliasTag = 22;
constexpr uint32_t kInflectionTag = 40;

// The source of an address (its fragment split off), opened relative to the
// document shown and confined to its folder, or null.
RefPtr<ContentSource> openLookupSource(ReaderHost& host, const WideString& text) {
    RefPtr<ContentSource> source;
    OebUrl url;
    if (host.sources() && OebUrl::setFromText(url, text, host.currentDocumentUrl()))
        source.adopt(host.sources()->open(url, 0, nullptr, nullptr));
    return source;
}

// The source's table by its parameter text, or null.
RefPtr<IndexTable> openTable(ContentSource* source, const char16_t* params) {
    RefPtr<IndexTable> table;
    if (source)
        table.adopt(toIndexTable(source->openResource(WideString(params))));
    return table;
}

// The naming table of the dictionary's source, or null.
RefPtr<IndexTable> namingTableOf(IndexTable* table) {
    RefPtr<IndexTable> naming = adoptRef(findNamingTable(table));
    return naming;
}

// The entry n entries on from the first (-1: none, -2 or a failed move:
// past the end).
IndexPosition entryPosition(IndexTable* table, int32_t entry) {
    return entryNumberToPosition(*table->reader(), entry);
}

// The link text run as a widget script of the session at the point, with
// the entry as the page scripts' global record set for the run. False when
// the entry cannot be bound (nothing runs). A script that closes the
// session's window leaves it to go once the caller's dispatch is over.
bool runEntryLink(ReadingSession& session, IndexTable* table, int32_t entry,
                  const WideString& linkText, const Point& point) {
    if (!session.bindGlobalRecordSet(table, entry))
        return false;
    DispatchScope scope;
    session.runWidgetEvent(nullptr, linkText, point, nullptr);
    session.clearGlobalRecordSet();
    return true;
}

} // namespace

bool redirectAddressOf(const WideString& word, WideString& out) {
    WideString encoded = word;
    out = WideString(u"oeb:redirect?title=");
    return encoded.urlEscape(true, true) && out.append(encoded);
}

LookupPopupWindow::LookupPopupWindow(Window* owner, ReadingSession* session,
                                     GenericPlatform* platform)
    : PopupListWindow(owner, session), m_platform(platform) {}

LookupPopupWindow::~LookupPopupWindow() = default;

void LookupPopupWindow::keepSource(ContentSource* source) {
    m_source.assign(source);
}

bool ReaderHost::lookUpWord(const LookupMatchList& matches, int32_t, const WideString& text,
                            const Point& point, bool wordFlag) {
    WideString address = text;
    if (wordFlag && !redirectAddressOf(text, address))
        return false;
    const RefPtr<ContentSource> source = openLookupSource(*this, address);
    const RefPtr<IndexTable> table = openTable(source.get(), u"special_table=default");
    if (!table)
        return false;
    bool shown = false;
    if (matches.count() == 1) {
        const int32_t entry = table->reader()->entryNumber(matches[0].position);
        shown = wordFlag ? addWordListEntry(entry, text, table.get(), source.get())
                         : showDictionaryEntry(entry, point, table.get(), WideString(),
                                               WideString(), WideString(), nullptr);
    } else if (LookupPopupWindow* popup =
                   showLookupPopup(table.get(), matches, text, WideString(), wordFlag)) {
        WideString sourceAddress;
        OebUrl::format(sourceAddress, source->address(), true);
        if (!wordFlag)
            popup->addSearchLinkRow(sourceAddress, text, WideString());
        popup->setAnchor(point);
        popup->setCentred(wordFlag);
        popup->keepSource(source.get());
        popup->setShown(true);
        shown = true;
    }
    return shown;
}

bool ReaderHost::addWordListEntry(int32_t entry, const WideString& word, IndexTable* table,
                                  ContentSource* source) {
    if (!table || !source || !m_session)
        return false;
    DictionaryIdLookup lookup(table, namingTableOf(table).get());
    const IndexPosition position = entryPosition(table, entry);
    WordListEntry row;
    lookup.readEntryById(row.formatted, position, WideString());
    lookup.readEntryKey(row.headword, position);
    if (!redirectAddressOf(word, row.dictionary))
        return false;
    WideString name;
    if (!table->reader()->getName(name)) {
        WideString part(u"$table=");
        WideString encoded = name;
        if (!encoded.urlEscape(true, true) || !part.append(encoded) || !row.dictionary.append(part))
            return false;
    }
    row.entry = entry;
    row.language = static_cast<uint16_t>(table->language() & 0x3FF);
    if (VelaBook* book = table->book())
        book->exthShortName(&row.shortId);
    return m_session->listEntryToRow(row);
}

bool ReaderHost::showDictionaryEntry(int32_t entry, const Point& point, IndexTable* table,
                                     const WideString& address, const WideString& linkText,
                                     const WideString&, ReadingSession* target) {
    ReadingSession* shownIn = target ? target : m_session;
    if (!shownIn || !m_sources)
        return false;
    DispatchScope scope; // a script run from the entry may close the window
    // The table is held (the caller's as well) for as long as its source
    // is, which a script run from the entry cannot take away.
    RefPtr<ContentSource> source;
    RefPtr<IndexTable> held;
    if (table) {
        if (ContentSource* own = table->source()) {
            OebUrl url = own->address();
            source.adopt(m_sources->open(url, 0, nullptr, nullptr));
        }
        if (source)
            held.assign(table);
    } else {
        source = openLookupSource(*this, address);
        held = openTable(source.get(), u"special_table=default");
    }
    if (!source || !held)
        return false;
    table = held.get();
    WideString sourceAddress;
    OebUrl::format(sourceAddress, source->address(), true);
    IndexReader& reader = *table->reader();
    const int32_t headerRecord = reader.headerRecordNumber();
    IndexTagReader tags(reader);
    IndexPosition position = entryPosition(table, entry);
    bool shown = false;
    if (!tags.readTagTable() && !tags.setEntry(position)) {
        const bool redirected = tags.followEntryReference(position, kRedirectTag);
        if (redirected)
            tags.setEntry(position);
        const bool aliased = tags.followEntryReference(position, kAliasTag);
        if (redirected || aliased)
            tags.setEntry(position);
        if (!linkText.isEmpty()) {
            shown = runEntryLink(*shownIn, table, reader.entryNumber(position), linkText, point);
        } else {
            uint32_t definition = 0;
            if (firstTagValue(tags, kDefinitionTag, &definition)) {
                WindowCommand command(kShowPositionIdentifier, WindowCommand::kDocumentObject);
                WideString number;
                number.appendNumber(definition, 10);
                command.addArgument(number, true);
                shownIn->runCommand(source->address(), command);
                shown = true;
            }
        }
    }
    if (shown && shownIn == m_session)
        if (HistoryList* history = m_session->historyList())
            history->addEntry(sourceAddress, headerRecord, entry);
    return shown;
}

LookupPopupWindow* ReaderHost::showLookupPopup(IndexTable* table, const LookupMatchList& matches,
                                               const WideString& word, const WideString& heading,
                                               bool wordFlag) {
    if (!table || !m_session || !m_window)
        return nullptr;
    WideString address = word;
    if (wordFlag && !redirectAddressOf(word, address))
        return nullptr;
    WideString keyTableName;
    const RefPtr<ContentSource> source = openLookupSource(*this, address);
    if (const RefPtr<IndexTable> keyTable = openTable(source.get(), u"special_table=lookup_key"))
        keyTable->reader()->getName(keyTableName);
    DictionaryIdLookup lookup(table, namingTableOf(table).get());
    LookupPopupWindow* popup =
        new (std::nothrow) LookupPopupWindow(m_window, m_session, m_platform);
    if (!popup)
        return nullptr;
    ListControl& list = popup->list();
    IndexReader& reader = *table->reader();
    WideString shortCode;
    if (wordFlag && table->book())
        table->book()->exthShortName(&shortCode);
    IndexTagReader tags(reader);
    const bool hasTags = !tags.readTagTable();
    for (uint32_t i = 0; i < matches.count(); ++i) {
        const LookupMatch& match = matches[i];
        WideString entryText;
        lookup.readEntryById(entryText, match.position,
                             match.withoutText ? WideString() : keyTableName);
        // " first, second, ..." from the keys of the entry's inflections.
        WideString inflections;
        std::vector<uint32_t> forms;
        if (hasTags && !tags.setEntry(match.position) && tagValues(tags, kInflectionTag, forms)) {
            for (size_t k = 0; k < forms.size(); ++k) {
                WideString rule;
                inflectionRuleText(table, static_cast<int32_t>(forms[k]), rule);
                inflections.append(WideString(k == 0 ? u" " : u", "));
                inflections.append(rule);
            }
        }
        RefPtr<LinkTarget> link;
        const int32_t number = reader.entryNumber(match.position);
        if (number >= 0) {
            link.adopt(new LinkTarget);
            if (wordFlag) {
                WideString headword;
                lookup.readEntryKey(headword, match.position);
                link->setDictionaryEntry(shortCode, word, headword, entryText, number,
                                         table->language());
            } else {
                link->kind = LinkTarget::kDictionaryPosition;
                link->text = word;
                link->position = number;
                link->name = heading;
            }
        }
        if (i == 0) {
            WideString title;
            if (m_platform)
                m_platform->textById(title, kLookupHeadingText);
            if (list.addRow(title, ListControl::kItalic, nullptr))
                break;
        }
        if (list.addRow(WideString(u"\n  "), 0, nullptr) ||
            list.addRow(entryText, ListControl::kBold, link.get()) ||
            list.addRow(inflections, ListControl::kItalic, link.get()))
            break;
    }
    return popup;
}
