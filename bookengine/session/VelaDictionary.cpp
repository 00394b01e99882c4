// The dictionaries of a VELA document.
#include "bookengine/session/VelaDictionary.h"

#include "bookengine/base/CharFolding.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/LanguageTable.h"
#include "bookengine/content/DictionaryIdLookup.h"
#include "bookengine/content/DictionaryTables.h"
#include "bookengine/reader/ReaderIndex.h"
#include "bookengine/script/Wildcard.h"
#include "bookengine/session/VelaBookType.h"
#include "bookengine/vela/IndexSearch.h"
#include "bookengine/vela/IndexTagReader.h"
#include "bookengine/vela/VelaBook.h"

#include <new>
#include <vector>

namespace {

// Book index kinds (VelaBook::indexRecord) of the four lookup indexes.
constexpr uint32_t kMainIndexKind = 0;
constexpr uint32_t kSecondIndexKind = 1;
constexpr uint32_t kThirdIndexKind = 2;
constexpr uint32_t kInflectionIndexKind = 6;

constexpr uint32_t kMaxForms = 64;

// An id of 0, or one without a known code, leaves the code empty.
void setCode(WideCString& code, uint16_t id) {
    uint32_t length = 0;
    const char16_t* text = id != 0 ? languageCodeForId(id, &length) : nullptr;
    code.assign(text ? static_cast<int>(length) : 0, text);
}

} // namespace

// The list owns its entries, so deleting it ends every entry taken from it.
TocEntryList::~TocEntryList() {
    for (int32_t i = 0; i < count(); ++i)
        delete at(i);
}

VelaDictionary::~VelaDictionary() {
    close();
}

// The order matters: the search holds pointers to the readers and the book, and the readers were
// opened from the book, so the book goes last. Calling it on a closed dictionary is harmless, as
// open and the destructor both do.
void VelaDictionary::close() {
    m_search.reset();
    m_main.close();
    m_inflection.close();
    m_third.close();
    m_second.close();
    delete m_book;
    m_book = nullptr;
    m_inputId = m_outputId = 0;
}

bool VelaDictionary::open(const char16_t* path) {
    close();
    VelaBook* book = nullptr;
    RecordDatabase* database = nullptr;
    if (!path || openVelaBook(&book, path, &database) != 0 || !book)
        return false;
    m_book = book;
    // openIndexByKind sets each reader's base record to the book's first
    // non-book record; an index the header does not name stays closed.
    m_book->openIndexByKind(kMainIndexKind, m_main);
    m_book->openIndexByKind(kSecondIndexKind, m_second);
    m_book->openIndexByKind(kInflectionIndexKind, m_inflection);
    m_book->openIndexByKind(kThirdIndexKind, m_third);
    m_book->languagePair(&m_inputId, &m_outputId);
    setCode(m_inputCode, m_inputId);
    setCode(m_outputCode, m_outputId);
    // An index that stayed closed is passed as null, so a book lacking some of the four still
    // opens. The search keeps pointers to these members and must not outlive them.
    m_search.reset(new (std::nothrow) IndexSearch(
        m_main.isOpen() ? &m_main : nullptr, m_second.isOpen() ? &m_second : nullptr,
        m_third.isOpen() ? &m_third : nullptr, m_inflection.isOpen() ? &m_inflection : nullptr,
        m_inputId, m_book));
    return m_search != nullptr;
}

// Collects the entry's forms as one text to follow its headword: two forms "ran" and "running"
// give " (ran, running)". Without forms, or when the tags cannot be read, out is empty.
void VelaDictionary::entryForms(const IndexPosition& entry, WideString& out) {
    out.setEmpty();
    if (!m_inflection.isOpen() || !m_main.isOpen())
        return;
    IndexTagReader tags(m_main);
    if (tags.readTagTable() || tags.setEntry(entry))
        return;
    std::vector<uint32_t> numbers;
    // The values of tag 40 are used as entry numbers in the inflection index, and at most
    // kMaxForms of them are read.
    tagValues(tags, 40, numbers, kMaxForms);
    for (uint32_t number : numbers) {
        // Entry numbers are signed 32-bit here, so a larger value would turn negative in the cast.
        if (number > INT32_MAX)
            continue;
        const IndexPosition form =
            entryNumberToPosition(m_inflection, static_cast<int32_t>(number));
        WideString text;
        if (form.entry < 0 || m_inflection.readEntryKey(text, form) || text.isEmpty())
            continue;
        // An empty out means this is the first form, which opens the bracket; later ones get a
        // comma. Skipped forms therefore leave no stray separator.
        out.append(out.isEmpty() ? u" (" : u", ", 2);
        out.append(text);
    }
    if (!out.isEmpty())
        out.append(u")", 1);
}

// The caller owns the list. Null means the dictionary is not open or memory ran out, while an
// empty list means that nothing was found or no word was given.
TocEntryList* VelaDictionary::lookup(const char16_t* word) {
    if (!m_search)
        return nullptr;
    auto* list = new (std::nothrow) TocEntryList;
    if (!list || !word)
        return list;
    const uint32_t units = wideTextLength(word);
    WideString text;
    if (!text.append(word, units)) {
        delete list;
        return nullptr;
    }

    bool hasCjk = false;
    for (uint32_t i = 0; i < units && !hasCjk; ++i)
        hasCjk = isCjkChar(word[i]);
    EncodedString encoded(word);
    const bool hasWildcard = findWildcard(encoded, nullptr);
    const bool searchFlag = !hasCjk && !hasWildcard;

    std::vector<IndexSearchResult> results;
    const uint16_t primary = m_inputId & 0x3FF;
    // The input language chooses the search, not the word: Latin letters looked up in a CJK
    // dictionary still go through searchCjk.
    if (primary == 4 || primary == 17 || primary == 18) {
        bool found = false;
        m_search->searchCjk(text, results, &found);
    } else if (hasCjk) {
        return list; // an ideograph in a dictionary of another script
    } else {
        m_search->searchText(text, results, false, false, searchFlag);
    }

    DictionaryIdLookup lookupById(&m_main, m_search.get());
    WideString thirdName;
    if (m_third.isOpen())
        m_third.getName(thirdName);
    IndexTagReader tags(m_main);
    const bool tagsOk = m_main.isOpen() && !tags.readTagTable();
    for (const IndexSearchResult& result : results) {
        // A result that names no index belongs to the main one.
        IndexReader* index = result.index ? result.index : &m_main;
        WideString key;
        const bool keyFailed = index->readEntryKey(key, result.position);
        WideString first;
        // The lookup by id is made only for a hit whose key is exactly the word, or whose key
        // cannot be read. Other hits, such as those of a wildcard, keep an empty first text.
        if (keyFailed || key == text) {
            const WideString name = index == &m_third ? thirdName : WideString();
            lookupById.readEntryById(first, result.position, name);
        }
        WideString forms;
        entryForms(result.position, forms);

        // -1 stands for an unknown position. Tag 1 gives the start and tag 2 the length, so 1000
        // and 250 make an end of 1250; without a length only the start is set. The sum is 64-bit
        // and cannot wrap.
        int64_t start = -1;
        int64_t end = -1;
        if (tagsOk && !tags.setEntry(result.position)) {
            uint32_t value = 0;
            if (firstTagValue(tags, 1, &value)) {
                start = value;
                uint32_t length = 0;
                if (firstTagValue(tags, 2, &length))
                    end = start + length;
            }
        }

        auto* entry = new (std::nothrow) TocEntry;
        if (!entry)
            break;
        WideCString firstText(static_cast<int>(first.length()), first.data());
        WideCString secondText(static_cast<int>(forms.length()), forms.data());
        entry->set(firstText.text(), secondText.text(), start, end);
        // Once appended, the entry belongs to the list; until then it must be deleted here.
        // Running out of memory ends the loop but still returns the entries gathered so far.
        if (!list->append(entry)) {
            delete entry;
            break;
        }
    }
    return list;
}
