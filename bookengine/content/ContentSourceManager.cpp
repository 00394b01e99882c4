/*
 * Turns addresses into open content sources and shares those already open. An open first searches
 * the list of live sources, then goes by the address kind: a walk along a file path, an opener
 * chosen by extension, or a name resolved to another address. The walk and the name lookup come
 * back through the same open, so containers are shared too and nesting is bounded by a depth
 * count. The list holds no references; a source leaves it through the listener call made on its
 * destruction. Addresses are passed in and out: opening may rewrite kind, number and fragment, and
 * callers go on with the result.
 */
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/content/ScriptOutputSource.h"

#include <algorithm>
#include <new>

#include "bookengine/base/BigEndian.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/base/Win32File.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/content/DictionaryIndexes.h"
#include "bookengine/content/EbaseDatabase.h"
#include "bookengine/layout/RandomGenerator.h"
#include "bookengine/layout/UsageLog.h"
#include "bookengine/reader/BookSource.h"
#include "bookengine/reader/ReaderClientCallbacks.h"
#include "bookengine/script/ScriptHostObject.h"

namespace {

// Opens nest one level deeper for their scope.
class DepthScope {
public:
    // The count goes down again on every way out of the scope, early returns and exceptions
    // included, so a failed open cannot use up depth for later ones.
    explicit DepthScope(int32_t& depth) : m_depth(depth) { ++m_depth; }
    ~DepthScope() { --m_depth; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;

private:
    int32_t& m_depth;
};

void setStatus(OpenStatus* status, int32_t number) {
    if (status)
        status->number = number;
}

// Both separators count, since paths taken from links may mix them.
bool isSeparator(char16_t c) {
    return c == '/' || c == '\\';
}

bool isLetter(char16_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A scheme of its own ("https:", "file:", "mailto:"): two or more letters,
// digits, "+", "-" or "." from a letter on, then ":". A one-letter drive is
// no scheme.
bool hasScheme(const WideString& path) {
    // In "C:\books" the colon stands at index 1, so the answer is false; in "file:" it stands at
    // index 4 and the answer is true. A separator before any colon ends the search with false.
    const char16_t* p = path.data();
    if (path.isEmpty() || !isLetter(p[0]))
        return false;
    for (uint32_t i = 1; i < path.length(); ++i) {
        const char16_t c = p[i];
        if (c == ':')
            return i >= 2;
        if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

// False as well for a directory and for a path that cannot be encoded; the size itself is not
// used.
bool isExistingFile(const WideString& path) {
    EncodedString encoded;
    uint64_t size = 0;
    return path.toEncodedString(encoded) && fileSizeOfNonDirectory(encoded, &size);
}

// The extension of a path: after its last separator, then after its last
// ".".
void extensionOf(const WideString& path, WideString& out) {
    // For "C:\a.b\file.PRC" the first loop leaves start at 7 and the second finds the dot at index
    // 11, giving "PRC". The second loop stops at start, so a dot in a folder name is not taken.
    // Without a dot the whole last component is given out.
    uint32_t start = 0;
    for (uint32_t i = 0; i < path.length(); ++i) {
        if (isSeparator(path.data()[i]))
            start = i + 1;
    }
    for (uint32_t i = path.length(); i > start; --i) {
        if (path.data()[i - 1] == '.') {
            start = i;
            break;
        }
    }
    path.substring(out, start, path.length() - start);
}

// Only the text is folded, so the names to compare with must be written in lower case. The final
// length check keeps "pdb2" from matching "pdb".
bool equalsFolded(const WideString& text, const char16_t* ascii) {
    uint32_t i = 0;
    for (; ascii[i]; ++i) {
        if (i >= text.length())
            return false;
        char16_t c = text.data()[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char16_t>(c + 32);
        if (c != ascii[i])
            return false;
    }
    return i == text.length();
}

bool isAnyOf(const WideString& text, std::initializer_list<const char16_t*> names) {
    for (const char16_t* name : names)
        if (equalsFolded(text, name))
            return true;
    return false;
}

// One row ties a failure number to the message shown for it and to the open status it sets.
struct FailureMessage {
    int32_t failure;
    int32_t messageId;
    int32_t openStatus; // -1: unchanged
};

// Failures without a row, such as 3 and 8, are not reported at all. Failure 11 shows its message
// but leaves the status number alone; if that is still 0 when the outer open ends without a
// source, it becomes 2 there.
constexpr FailureMessage kFailureMessages[] = {
    {1, 5023, 2},  {2, 5042, 2},  {4, 5041, 2},  {5, 5040, 1},   {6, 5022, 1},
    {7, 5027, 2},  {9, 5037, 2},  {10, 5025, 2}, {11, 5035, -1}, {12, 5034, 2},
    {13, 5032, 2}, {14, 5036, 2}, {15, 5033, 2},
};

// The document type numbers that make a book an engine page.
bool isPageDocumentType(int32_t type) {
    // Both bounds are exclusive: 768 to 1022 count, 767 and 1023 do not.
    return type > 767 && type < 1023;
}

} // namespace

// The address a file path is kept under: the path as it stands, the way a
// path given as text is kept, with only what reading the address back would
// change escaped ("%" and "+" decode, "?" starts a query, "#" and "$" a
// fragment). A book reached by a walk is then kept under the address that
// opening its path directly gives.
bool fileAddressOf(const WideString& path, WideString& out) {
    static const char16_t kHex[] = u"0123456789ABCDEF";
    // The result is built apart and copied at the end, so a failed append leaves out as it was.
    // "C:\a+b.prc" becomes "C:\a%2Bb.prc"; two hex digits are enough because the five escaped
    // characters are all ASCII.
    WideString result;
    for (uint32_t i = 0; i < path.length(); ++i) {
        const char16_t c = path.data()[i];
        const bool escaped = c == u'%' || c == u'+' || c == u'?' || c == u'#' || c == u'$';
        const char16_t code[3] = {u'%', kHex[(c >> 4) & 0xF], kHex[c & 0xF]};
        if (!(escaped ? result.append(code, 3) : result.appendChar(c)))
            return false;
    }
    out = result;
    return true;
}

namespace {

// Two file addresses (kinds 1 and 3) that open one file: the same decoded
// path and the same query, whichever escapes their texts hold.
bool sameFile(const OebUrl& a, const OebUrl& b) {
    // Kind 3 differs from a file address only in what happens while the file is missing, so both
    // may stand for the same open file.
    const auto isFile = [](int32_t kind) { return kind == OebUrl::kFile || kind == 3; };
    if (!isFile(a.kind) || !isFile(b.kind))
        return false;
    WideString pathA;
    WideString pathB;
    if (!OebUrl::format(pathA, a, false) || !OebUrl::format(pathB, b, false) ||
        pathA.compare(pathB) != 0)
        return false;
    // The query is compared apart from the path, so one file opened with different queries gives
    // separate sources.
    WideString queryA;
    WideString queryB;
    queryPart(a.address, queryA, true);
    queryPart(b.address, queryB, true);
    return queryA.compare(queryB) == 0;
}

} // namespace

ContentSourceManager::ContentSourceManager() {
    // Seeding comes before the draw, so that the id depends on the time.
    seedRandomFromTime();
    m_randomId = randomInt32();
}

// Sources can outlive the manager through references held elsewhere. Clearing their listener keeps
// them from calling a destroyed manager later.
ContentSourceManager::~ContentSourceManager() {
    for (ContentSource* source : m_sources)
        source->setListener(nullptr);
}

// The list is not counted, so this removal is what keeps the searches over it from meeting a
// deleted source.
void ContentSourceManager::sourceDestroyed(ContentSource* source) {
    auto it = std::find(m_sources.begin(), m_sources.end(), source);
    if (it != m_sources.end())
        m_sources.erase(it);
}

// Takes out one entry only: a value registered twice needs two calls.
void ContentSourceManager::unregister(int32_t value) {
    auto it = std::find(m_registrations.begin(), m_registrations.end(), value);
    if (it != m_registrations.end())
        m_registrations.erase(it);
}

// Only looks, never opens: null means that no live source matches. A hit carries a new reference,
// which the caller releases.
ContentSource* ContentSourceManager::findCached(const OebUrl& url) {
    const auto sameKind = [](int32_t a, int32_t b) {
        return a == b || ((a == 1 || a == 3) && (b == 1 || b == 3));
    };
    for (ContentSource* source : m_sources) {
        const OebUrl& address = source->address();
        // The number is compared for kind 0 only; for the other kinds the address text or the
        // decoded file path decides.
        if (sameKind(address.kind, url.kind) && (url.kind != 0 || address.number == url.number) &&
            (address.address.compare(url.address) == 0 || sameFile(address, url))) {
            source->addRef();
            return source;
        }
    }
    return nullptr;
}

void ContentSourceManager::registerSource(ContentSource* source, const OebUrl& url) {
    m_sources.push_back(source);
    bool known = false;
    // An address already in the list keeps its place, so the list is ordered by first opening and
    // the front entry is the one to drop when it is full.
    for (const OebUrl& recent : m_recentUrls)
        known = known || OebUrl::compareAddress(recent, url) == 0;
    if (!known) {
        if (m_recentUrls.size() >= kRecentAddresses)
            m_recentUrls.erase(m_recentUrls.begin());
        m_recentUrls.push_back(url);
    }
    source->setListener(this);
    // This is the address as opening left it, perhaps with another kind than was asked for. Later
    // searches compare against it.
    source->setAddress(url);
}

ContentSource* ContentSourceManager::open(OebUrl& url, int32_t context, bool* flag,
                                          OpenStatus* status) {
    if (status)
        *status = OpenStatus();
    // The flag starts true when error reporting is off and otherwise turns true once a failure
    // message applies.
    if (flag)
        *flag = !reportErrors();
    // The search comes before the depth check, so a source already open is found even at the
    // deepest level.
    for (ContentSource* source : m_sources) {
        if (OebUrl::compareAddress(source->address(), url) == 0 ||
            sameFile(source->address(), url)) {
            source->addRef();
            return source;
        }
    }
    if (m_depth >= kMaxOpenDepth) {
        setStatus(status, 2);
        return nullptr;
    }
    DepthScope depth(m_depth);
    ContentSource* source = nullptr;
    try {
        // Kept before dispatch, which may replace the whole address with the one a name resolves
        // to.
        const int32_t kind = url.kind;
        source = dispatch(url, context, flag, status);
        // The nested open behind a resolved name has already registered the source and filled in
        // the status, so nothing is left to do here.
        if (kind == OebUrl::kRedirect || kind == OebUrl::kDatabase)
            return source;
        if (!source) {
            // A failure that set no number of its own still has to differ from success, which is
            // 0.
            if (status && status->number == 0)
                status->number = 2;
            return nullptr;
        }
        // A path walk may return its container, which the nested open has registered already.
        // Registering it again would list it twice and replace the container's address with the
        // longer path.
        if (std::find(m_sources.begin(), m_sources.end(), source) == m_sources.end())
            registerSource(source, url);
    } catch (const std::bad_alloc&) {
        if (source)
            source->release();
        setStatus(status, 2);
        return nullptr;
    }
    return source;
}

ContentSource* ContentSourceManager::openUrl(OebUrl& url, int32_t context) {
    return open(url, context, nullptr, nullptr);
}

ContentSource* ContentSourceManager::dispatch(OebUrl& url, int32_t context, bool* flag,
                                              OpenStatus* status) {
    switch (url.kind) {
    case OebUrl::kPage:
        // Of the reader's own pages only the cart ("oeb:cart") is a document.
        return url.hostCode == kCartHost ? openCartDocument(url) : nullptr;
    case OebUrl::kFile:
    // A numbered page goes the same way as a file: the walk finds its container again from the
    // path and does not need the stored number.
    case OebUrl::kNumberedPage:
        return walkPath(url, context, flag, status);
    // Kind 3 names the file itself, so no container is looked for along the path.
    case 3:
        return openByFileType(url, flag, status);
    case OebUrl::kRedirect:
    case OebUrl::kDatabase:
        return openNamedTarget(url, context, flag, status);
    default:
        return nullptr;
    }
}

ContentSource* ContentSourceManager::openCartDocument(const OebUrl& url) {
    std::vector<int32_t> codes;
    std::vector<WideString> values;
    OebUrl::parseQueryParameters(codes, url, values);
    WideString name;
    WideString title;
    bool action = false;
    // A repeated parameter leaves its last value. For the action only its presence counts, not its
    // value.
    for (size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] == OebUrl::kParamName)
            urlDecodeText(values[i], name);
        else if (codes[i] == OebUrl::kParamTitle)
            urlDecodeText(values[i], title);
        else if (codes[i] == OebUrl::kParamAction)
            action = true;
    }
    if (!usageLog)
        return nullptr;
    if (action && name.compare(WideString(u"interactions")) != 0)
        return nullptr;
    UsageLogCart* cart = usageLog->cartNamed(name);
    if (!cart)
        return nullptr;
    if (action)
        findCartInteractions(*cart);
    // The document that lists the cart or the interactions found is written
    // by a book writer this reader does not have: there is no document.
    return nullptr;
}

// Holds the source through the whole search, because the indexes read the database of its book.
// True only when something was found and the search ended without an error.
bool ContentSourceManager::findCartInteractions(const UsageLogCart& cart) {
    // The interactions dictionary is the book opened last.
    WideString lastBook;
    OebUrl bookUrl;
    if (!settingsFile || !settingsFile->getLastBook(lastBook) ||
        !OebUrl::setFromText(bookUrl, lastBook))
        return false;
    ContentSource* source = openUrl(bookUrl, 0);
    if (!source)
        return false;
    RecordDatabase* database = nullptr;
    uint16_t records[5] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    BookSource* book = source->book();
    bool found = false;
    if (book && book->furtherIndexRecords(&database, records) && database) {
        DictionaryIndexes* indexes = DictionaryIndexes::create();
        if (indexes && !indexes->open(database, records[0], records[1], records[2])) {
            indexes->setItems(&cart.itemTitles());
            bool error = false;
            found = indexes->findInteractions(&error) && !error;
        }
        DictionaryIndexes::destroy(indexes);
    }
    // Released only after the indexes are destroyed, since this may be the last reference to the
    // source. The database is not deleted here.
    source->release();
    return found;
}

ContentSource* ContentSourceManager::openNamedTarget(OebUrl& url, int32_t context, bool* flag,
                                                     OpenStatus* status) {
    std::vector<int32_t> codes;
    std::vector<WideString> values;
    OebUrl::parseQueryParameters(codes, url, values);
    // These point into values, which must stay unchanged while they are used. Name and title both
    // give the target, and the later one wins.
    const WideString* target = nullptr;
    const WideString* subpath = nullptr;
    const WideString* param = nullptr;
    for (size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] == OebUrl::kParamName || codes[i] == OebUrl::kParamTitle)
            target = &values[i];
        else if (codes[i] == OebUrl::kParamSubpath)
            subpath = &values[i];
        else if (codes[i] == OebUrl::kParamParam)
            param = &values[i];
    }
    if (!target)
        return nullptr;
    // The parameters travel percent-encoded ("+" a blank, "%XX" a unit).
    WideString name;
    WideString address;
    const bool resolved =
        urlDecodeText(*target, name) && nameResolver && nameResolver->resolveName(name, address);
    const int32_t kind = url.kind;
    url.hostCode = 0;
    if (!resolved || address.isEmpty()) {
        // Nothing answers to the name: the address becomes the empty one.
        OebUrl::setFromText(url, WideString());
        return nullptr;
    }
    // With the name resolved to "C:\b.prc", subpath "x" and parameter "k=1", the address becomes
    // "C:\b.prc\x?k=1". The subpath must go in first, as everything after "?" is query.
    WideString part;
    if (subpath &&
        !(urlDecodeText(*subpath, part) && address.append(u"\\", 1) && address.append(part)))
        return nullptr;
    if (param && !(urlDecodeText(*param, part) && address.append(u"?", 1) && address.append(part)))
        return nullptr;
    OebUrl resolvedUrl;
    if (!OebUrl::setFromText(resolvedUrl, address) || resolvedUrl.kind == OebUrl::kEmpty)
        return nullptr;
    // A place named after the target stays with the resolved document.
    if (resolvedUrl.fragment.isEmpty())
        resolvedUrl.fragment = url.fragment;
    // A database the name stands for begins empty while its file is missing.
    if (kind == OebUrl::kDatabase && resolvedUrl.kind == OebUrl::kFile)
        resolvedUrl.kind = 3;
    url = resolvedUrl;
    // A name may resolve to another name. Each step nests one open deeper, so names that lead back
    // to each other end at the depth limit.
    return open(url, context, flag, status);
}

// Walks again only when a script page redirected, with the address it left in url. A chain of
// redirects longer than the limit ends with null.
ContentSource* ContentSourceManager::walkPath(OebUrl& url, int32_t context, bool* flag,
                                              OpenStatus* status) {
    for (int32_t walk = 0; walk < kMaxPathWalks; ++walk) {
        bool again = false;
        ContentSource* source = walkOnce(url, context, flag, status, &again);
        if (!again)
            return source;
    }
    return nullptr;
}

ContentSource* ContentSourceManager::runScriptPage(OebUrl& url, ContentSource* container,
                                                   const BookLocation& target,
                                                   uint32_t containerLength, bool* again) {
    if (!valueStore || !platform)
        return nullptr;
    // The session state is created with the first page and kept, so later pages of this manager
    // run on the same state.
    if (!m_pageSessions) {
        m_pageSessions.reset(new (std::nothrow) ScriptFrameState());
        if (!m_pageSessions) {
            if (clientCallbacks)
                clientCallbacks->showMessageById(5034);
            return nullptr;
        }
        m_pageSessions->init(valueStore, platform);
    }
    // The page's address records where its container ends.
    url.kind = OebUrl::kNumberedPage;
    // For "C:\shop.prc\cart" the number is 11, the length of "C:\shop.prc".
    url.number = static_cast<int32_t>(containerLength);
    ScriptPageResult result;
    ContentSource* page = openScriptPage(url, container, target, *m_pageSessions, &result);
    // The next walk must start from a plain file address, so the page kind and the container
    // length are taken back.
    if (result.redirected) {
        url.kind = OebUrl::kFile;
        url.number = 0;
        *again = true;
    }
    return page;
}

ContentSource* ContentSourceManager::walkOnce(OebUrl& url, int32_t context, bool* flag,
                                              OpenStatus* status, bool* again) {
    // Any kind that comes here is read as a file path; a numbered page gets its kind back if its
    // script runs.
    url.kind = OebUrl::kFile;
    WideString path;
    if (!OebUrl::format(path, url, false))
        return nullptr;
    // Addresses of another scheme are never files.
    if (hasScheme(path))
        return nullptr;
    if (isExistingFile(path))
        return openByFileType(url, flag, status);

    // The longest leading part that names a file is the container; the
    // rest is the path inside it.
    uint32_t end = path.length();
    WideString container;
    for (;;) {
        // Each round drops the last component and the separators before it: "C:\b\d.prc\words\cat"
        // is tried as "C:\b\d.prc\words", then as "C:\b\d.prc", leaving "words\cat" as the inner
        // path. When nothing is left, no container exists.
        while (end > 0 && !isSeparator(path.data()[end - 1]))
            --end;
        while (end > 0 && isSeparator(path.data()[end - 1]))
            --end;
        if (end == 0)
            return nullptr;
        path.substring(container, 0, end);
        if (isExistingFile(container))
            break;
    }
    WideString inner;
    uint32_t from = end;
    while (from < path.length() && isSeparator(path.data()[from]))
        ++from;
    path.substring(inner, from, path.length() - from);
    // The lookup sees backslashes only, so either separator in a link leads to the same target.
    inner.replaceChar('/', '\\', inner.length());

    OebUrl outer;
    outer.kind = OebUrl::kFile;
    if (!fileAddressOf(container, outer.address))
        return nullptr;
    // Going through open shares a container that is already open and counts the nesting.
    ContentSource* source = open(outer, context, flag, status);
    if (!source)
        return nullptr;
    // A place given in the address wins: the inner path is then not looked up.
    if (!url.fragment.isEmpty())
        return source;
    BookLocation location;
    if (!source->findTarget(inner, &location)) {
        source->release();
        return nullptr;
    }
    const int32_t type = location.values[0];
    // The walk's own reference to the container is given back whether or not a page came out. The
    // other targets below return the container itself and only set the fragment.
    if (type == 2 || type == 3) {
        ContentSource* page = runScriptPage(url, source, location, container.length(), again);
        source->release();
        return page;
    }
    if (type >= 0 && type < 32) {
        // Types 0 to 31, with 2 and 3 already handled, are places in the text.
        url.setPositionFragment(location.position);
    } else if (location.values[2] - location.values[1] == 1) {
        // A range of one record becomes its 1-based number: values 7 and 8 give 8, which
        // openRecord takes as it is. A longer range is kept by its inner name.
        url.setDollarFragment(location.values[1] + 1);
    } else {
        url.setEmbeddedObjectFragment(inner);
    }
    return source;
}

// The extension alone decides, without regard to case and before the file is touched; an unknown
// one gives null.
ContentSource* ContentSourceManager::openByFileType(OebUrl& url, bool* flag, OpenStatus* status) {
    EncodedString encoded;
    WideString path;
    if (!encoded.assignUrl(url) || !path.assign(encoded))
        return nullptr;
    WideString extension;
    extensionOf(path, extension);
    if (isAnyOf(extension, {u"pdb", u"prc", u"rvt", u"ebase", u"vela", u"zbk"}))
        return openRecordFile(url, flag, status);
    if (isAnyOf(extension, {u"htm", u"html"}))
        return openFileSource(url, PlainFileSource::kHtml, 1252);
    if (isAnyOf(extension, {u"txt"}))
        return openFileSource(url, PlainFileSource::kText, 1252);
    if (isAnyOf(extension, {u"gif", u"bmp", u"ogg"}))
        return openFileSource(url, PlainFileSource::kData, 1252);
    return nullptr;
}

ContentSource* ContentSourceManager::openRecordFile(OebUrl& url, bool* flag, OpenStatus* status) {
    RecordDatabase* database = nullptr;
    uint32_t type = 0;
    uint32_t creator = 0;
    const int32_t opened = openRecordFileByUrl(url, &database, &type, &creator);
    if (opened != 0) {
        // Under kind 3 a file that is not there yet is a new user database.
        // A file that is there but does not open is reported like any
        // other: a new database saved there would replace it.
        WideString path;
        EncodedString encoded;
        if (url.kind == 3 && encoded.assignUrl(url) && path.assign(encoded) &&
            !isExistingFile(path)) {
            // The new database starts empty under a plain file address, so later opens of the path
            // share it while it lives.
            auto* created = new (std::nothrow) EbaseDatabase();
            if (created)
                url.kind = OebUrl::kFile;
            return created;
        }
        reportFailure(opened, flag, status);
        return nullptr;
    }
    if (type == fourCC("DUMP")) {
        EbaseDatabase* loaded = nullptr;
        const int32_t load = EbaseDatabase::open(&loaded, database);
        // Deleted whether or not the load worked, so the loaded source must not depend on it
        // afterwards.
        delete database;
        if (load != 0) {
            reportFailure(load, flag, status);
            return nullptr;
        }
        url.kind = OebUrl::kFile;
        return loaded;
    }
    ContentSource* source = nullptr;
    // On failure the database stays with this method, which deletes it; on success it must be left
    // alone, as the book reads from it.
    const int32_t book = openBookSource(database, 0, &source, 1252);
    if (book != 0) {
        delete database;
        // Set before reporting, because reportFailure does nothing while reporting is off. With
        // reporting on, the table may change it: failure 6 gives 2 here and then 1.
        setStatus(status, book == 5 ? 1 : 2);
        reportFailure(book, flag, status);
        return nullptr;
    }
    // The changed kind is what the source is registered under and what the caller gets back.
    if (source->book() && isPageDocumentType(source->book()->bookKind()))
        url.kind = OebUrl::kPage;
    return source;
}

// Both outputs are always set: an unknown failure gives message 0, status -1 and false.
bool failureMessageOf(int32_t failure, int32_t* messageId, int32_t* openStatus) {
    *messageId = 0;
    *openStatus = -1;
    for (const FailureMessage& entry : kFailureMessages) {
        if (entry.failure == failure) {
            *messageId = entry.messageId;
            *openStatus = entry.openStatus;
            return true;
        }
    }
    return false;
}

// With reporting off, neither the status nor the flag is touched, and no message is shown.
void ContentSourceManager::reportFailure(int32_t failure, bool* flag, OpenStatus* status) {
    int32_t messageId = 0;
    int32_t openStatus = -1;
    if (!reportErrors() || !failureMessageOf(failure, &messageId, &openStatus))
        return;
    if (status) {
        status->messageId = messageId;
        if (openStatus >= 0)
            status->number = openStatus;
    }
    if (flag)
        *flag = true;
    if (clientCallbacks)
        clientCallbacks->showMessageById(messageId);
}

BookResource* ContentSourceManager::openResourceByUrl(OebUrl& url, int32_t context) {
    ContentSource* source = openUrl(url, context);
    if (!source)
        return nullptr;
    WideString name;
    int32_t number = -1;
    splitDollarSuffix(url.fragment, name, &number);
    // Without a number in the fragment, number stays -1 and the rest serves as a resource name.
    BookResource* resource = number >= 0 ? source->openRecord(number) : source->openResource(name);
    // A registered resource holds its own reference to the source, so the source lives on with it.
    // When nothing was found, this may destroy the source.
    source->release();
    return resource;
}

// Gives a resource, not a source; the text may be relative to base.
BookResource* ContentSourceManager::openSourceByText(const OebUrl& base, const WideString& text,
                                                     int32_t context) {
    OebUrl url;
    if (!OebUrl::setFromText(url, text, &base))
        return nullptr;
    return openResourceByUrl(url, context);
}

ContentSource* ContentSourceManager::openUserDatabase(OebUrl& url) {
    // The earlier setting is put back rather than switched on, so a caller that had reporting off
    // keeps it off.
    const bool report = reportErrors();
    setReportErrors(false);
    ContentSource* source = openUrl(url, 0);
    setReportErrors(report);
    // A file of another sort can open here too; it is released and the caller gets null.
    if (source && !source->isUserDatabase()) {
        source->release();
        source = nullptr;
    }
    return source;
}

BookResource* ContentSourceManager::openImage(const OebUrl& base, const WideString& linkText,
                                              int32_t number, OebUrl* opened) {
    // The leading colons are needed because the method's name hides the free function inside the
    // class.
    return ::openImage(base, *this, linkText, number, opened);
}

BookResource* openImage(const OebUrl& base, ContentSourceManager& manager,
                        const WideString& linkText, int32_t number, OebUrl* opened) {
    OebUrl url;
    if (!OebUrl::setFromText(url, linkText, &base))
        return nullptr;
    // A number of -1 keeps the fragment of the link; any other number replaces it.
    if (number != -1 && !url.setDollarFragment(number))
        return nullptr;
    if (url.kind == 6)
        return nullptr;
    // A picture's address comes from content: both open-mode flags are off
    // while it opens.
    const bool report = manager.reportErrors();
    const bool own = manager.ownAddress();
    manager.setReportErrors(false);
    manager.setOwnAddress(false);
    BookResource* resource = manager.openResourceByUrl(url, 0);
    // Both flags are restored before the result is looked at, so a failed open leaves them as they
    // were.
    manager.setReportErrors(report);
    manager.setOwnAddress(own);
    // The address is given out only with a resource, in the form opening left it; otherwise opened
    // is unchanged.
    if (resource && opened)
        *opened = url;
    return resource;
}
