#pragma once
// The reader application's one cache of open documents: it opens content
// sources by address (reusing one already open), walks a file path into the
// container file it names, chooses the source by file extension, reports
// failed opens through the client's messages, and opens the pictures pages
// name. Sources tell it when they go away.

#include <cstdint>
#include <memory>
#include <vector>

#include "bookengine/base/OebUrl.h"
#include "bookengine/base/WideString.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/layout/ImageOpener.h"

class AnnotationFile;
class BookResource;
class GenericPlatform;
class ReaderClientCallbacks;
class ScriptFrameState;
class ScriptValueStore;
class UsageLog;
class UsageLogCart;
struct BookLocation;

// Maps the name or title that a redirect or database address gives
// ("oeb:redirect?title=...", "oeb:database?name=...") to the address of a
// document. The reader has none of its own, so such addresses open nothing
// unless the embedding gives the manager one.
class DocumentNameResolver {
public:
    virtual ~DocumentNameResolver() = default;
    // The address text (a path, or any address the manager opens) of the
    // document the decoded name stands for; false when there is none.
    virtual bool resolveName(const WideString& name, WideString& address) = 0;
};

// The status of an open: 0 none, 1 a warning (book statuses 5 and 6),
// 2 failure; and the text id of the message shown (0 none).
struct OpenStatus {
    int32_t number = 0;
    int32_t messageId = 0;
};

class ContentSourceManager : public ContentSourceListener, public ImageOpener {
public:
    // Nesting of opens (path walk, script pages, the cart) above this fails.
    static constexpr int32_t kMaxOpenDepth = 16;
    // The recent addresses kept.
    static constexpr uint32_t kRecentAddresses = 6;
    // Walks of one open; a script page that sends the reader to another
    // page starts a new walk.
    static constexpr int32_t kMaxPathWalks = 8;
    // The host code of "oeb:cart" addresses.
    static constexpr int32_t kCartHost = 5;

    // Seeds the random generator from the time and draws the manager's id.
    ContentSourceManager();
    // The sources themselves are not deleted; they forget the manager.
    ~ContentSourceManager() override;
    ContentSourceManager(const ContentSourceManager&) = delete;
    ContentSourceManager& operator=(const ContentSourceManager&) = delete;

    // The source of the address with one reference for the caller, or null.
    // The address may gain a fragment (the place a path walk found). flag
    // starts as the inverse of the report-errors flag and is set when a
    // failure was reported; status gets the open status.
    ContentSource* open(OebUrl& url, int32_t context, bool* flag, OpenStatus* status);
    ContentSource* openUrl(OebUrl& url, int32_t context);
    // The source's resource named by the fragment after its "$" (a number
    // opens that record, other text the resource of that name, none the
    // source's unnamed resource), with one reference; null when none.
    BookResource* openResourceByUrl(OebUrl& url, int32_t context);
    // The text set as an address relative to base (confined to the base's
    // folder), then openResourceByUrl.
    BookResource* openSourceByText(const OebUrl& base, const WideString& text, int32_t context);
    // The source of a user database at the address, opened without
    // reporting; null for anything else. The report flag is restored.
    ContentSource* openUserDatabase(OebUrl& url);

    // Looks the cart's items up in the interaction indexes of the book
    // opened last; true when interactions were found without error.
    bool findCartInteractions(const UsageLogCart& cart);

    // The first open source whose address has the same kind (1 and 3 count
    // as one), for kind 0 the same number, and the same text; with one more
    // reference, or null.
    ContentSource* findCached(const OebUrl& url);
    // Removes the first registration equal to value.
    void unregister(int32_t value);
    void addRegistration(int32_t value) { m_registrations.push_back(value); }

    // ImageOpener: the picture's resource (see openImage).
    BookResource* openImage(const OebUrl& base, const WideString& linkText, int32_t number,
                            OebUrl* opened) override;

    // ContentSourceListener.
    void sourceDestroyed(ContentSource* source) override;

    // The two open-mode flags. The first reports failed opens to the
    // client. The second is set while the reader opens an address of its
    // own (the last book it remembers): the session joins such an address
    // to the document shown without the confinement that addresses coming
    // from content get.
    bool reportErrors() const { return m_reportErrors; }
    void setReportErrors(bool on) { m_reportErrors = on; }
    bool ownAddress() const { return m_ownAddress; }
    void setOwnAddress(bool on) { m_ownAddress = on; }
    const std::vector<ContentSource*>& sources() const { return m_sources; }
    const std::vector<OebUrl>& recentUrls() const { return m_recentUrls; }
    uint32_t randomId() const { return m_randomId; }

    // The context the reader application gives (not owned).
    ReaderClientCallbacks* clientCallbacks = nullptr;
    GenericPlatform* platform = nullptr;
    AnnotationFile* settingsFile = nullptr;
    ScriptValueStore* valueStore = nullptr;
    // Maps the targets of redirect and database addresses; none: they open
    // nothing.
    DocumentNameResolver* nameResolver = nullptr;
    // The reader application's usage log, which holds its shopping cart;
    // none: cart documents do not open.
    UsageLog* usageLog = nullptr;

private:
    ContentSource* dispatch(OebUrl& url, int32_t context, bool* flag, OpenStatus* status);
    // The cart document ("oeb:cart"): the cart taken (made under the name
    // when there is none), the interactions of the "interactions" cart
    // looked up when the address asks for an action. No document results.
    ContentSource* openCartDocument(const OebUrl& url);
    // A redirect or database address: its name or title mapped by the
    // resolver, the subpath and param added, and the address opened.
    ContentSource* openNamedTarget(OebUrl& url, int32_t context, bool* flag, OpenStatus* status);
    ContentSource* walkPath(OebUrl& url, int32_t context, bool* flag, OpenStatus* status);
    // One walk; again is set when a script page redirected to another page.
    ContentSource* walkOnce(OebUrl& url, int32_t context, bool* flag, OpenStatus* status,
                            bool* again);
    // Runs the script page of target inside the container source; the page
    // sessions are made on first use.
    ContentSource* runScriptPage(OebUrl& url, ContentSource* container, const BookLocation& target,
                                 uint32_t containerLength, bool* again);
    ContentSource* openByFileType(OebUrl& url, bool* flag, OpenStatus* status);
    ContentSource* openRecordFile(OebUrl& url, bool* flag, OpenStatus* status);
    // The failure table: the message for a failed record-file status.
    void reportFailure(int32_t failure, bool* flag, OpenStatus* status);
    void registerSource(ContentSource* source, const OebUrl& url);

    // Failed opens are told to the client; openImage and openUserDatabase
    // clear it while they open.
    bool m_reportErrors = true;
    bool m_ownAddress = false;
    std::vector<ContentSource*> m_sources; // not counted
    std::vector<OebUrl> m_recentUrls;      // oldest first
    std::vector<int32_t> m_registrations;
    uint32_t m_randomId = 0;
    int32_t m_depth = 0;
    // The page sessions of script pages, kept for the manager's life.
    std::unique_ptr<ScriptFrameState> m_pageSessions;
};

// The address a file path is kept under: the path with only what reading
// the address back would change ("%", "+", "?", "#" and "$") escaped.
bool fileAddressOf(const WideString& path, WideString& out);

// The failure table of record-file opens: the message text id of a failed
// step's status and the open status it sets (-1: unchanged); false for a
// status without a message.
bool failureMessageOf(int32_t failure, int32_t* messageId, int32_t* openStatus);

// The picture a page names: the link text set relative to the base (and
// its record number as "$n" unless number is -1), its resource opened
// through the manager without reporting failures. Null for kind 6 and
// whatever does not open; on success opened (when given) receives the
// address.
BookResource* openImage(const OebUrl& base, ContentSourceManager& manager,
                        const WideString& linkText, int32_t number, OebUrl* opened = nullptr);
