#pragma once
// The dictionary lookup panel: a popup over the page with a headword box,
// the word list of matching entries, a second text box and a preview pane
// that renders the current row's entry in a secondary reading session. The
// panel has no lookup logic of its own: it is made from its state block and
// writes that block back when it is remembered or reopened.

#include "bookengine/base/RefPtr.h"
#include "bookengine/base/WeakRef.h"
#include "bookengine/layout/ListView.h"
#include "bookengine/layout/PopupWindow.h"
#include "bookengine/reader/PlatformMetric.h"
#include "bookengine/session/DictionaryLookupResults.h"
#include "bookengine/session/ListControl.h"
#include "bookengine/session/ReaderHost.h"

#include <cstdint>
#include <memory>
#include <vector>

class ByteStream;
class DictionaryLookupPanel;
class GenericPlatform;
class ReadingSession;
class ScreenPicture;

// The preview of the current row's entry: a title line, the entry's page
// as the secondary session lays it out, and a link line that opens the
// entry in full. Pages loaded once stay cached per row.
class LookupPreviewPane : public ContainerControl, public DeferredCommandSink {
public:
    LookupPreviewPane(DictionaryLookupPanel* panel, ReadingSession* session,
                      GenericPlatform* platform);
    ~LookupPreviewPane() override;

    bool hitTest(const Point& point) override;
    bool pointerDown(const Point& point) override;
    bool pointerMove(int32_t buttons, const Point& point) override;
    bool pointerUp(const Point& point) override;
    void focusChanged(bool gained) override;
    void paint(const Rect* area) override;
    Rect layOut(const Rect& available) override;
    bool getBounds(Rect& out) override;
    int32_t layer() override { return 0; }

    // Makes or deletes the secondary session.
    void setPreviewing(bool on);
    ReadingSession* secondary() const { return m_secondary.get(); }
    // 0 by 0 without a secondary session.
    Size preferredSize(const Size& limits);
    void setMaximumArea(const Rect& area) { m_maximum = area; }
    void setMargin(int32_t margin) { m_margin = margin; }
    void setSideBySide(bool on) { m_sideBySide = on; }
    bool sideBySide() const { return m_sideBySide; }
    void setFont(int32_t size, int32_t face);

    // The current row (A) and the next row with a link target (B).
    void currentRowChanged(LookupResultList* list, int32_t row);
    // Loads a row's page into its cache slot (kind-8 targets only).
    void loadRow(int32_t row, const LinkTarget* target);
    bool isCached(int32_t row) const;
    int32_t currentRow() const { return m_rowA; }
    int32_t nextRow() const { return m_rowB; }
    // Whether a preview waits for the next turn of the host's loop.
    bool previewPending() const { return m_handle != -1; }
    const Rect& previewRect() const { return m_previewRect; }

    void runQueuedCommands(DeferredWorkTable& table, intptr_t handle) override;

    ListControl& titleLine() { return m_title; }
    ListControl& linkLine() { return m_link; }

private:
    void runPreview();
    void dropCache();

    // The panel that holds the pane, the session it was made for and the
    // platform object (the book window's); none owned.
    DictionaryLookupPanel* m_panel;
    ReadingSession* m_session;
    GenericPlatform* m_platform;
    std::unique_ptr<ReadingSession> m_secondary;
    // The offscreen window the secondary session draws into, so that
    // sizing the preview never sizes the book window.
    std::unique_ptr<GdiWindow> m_offscreen;
    ListControl m_title;
    ListControl m_link;
    Rect m_bounds;
    Rect m_previewRect;
    Rect m_maximum{-8192, -8192, 16384, 16384};
    int32_t m_margin = 0;
    bool m_sideBySide = false;
    int32_t m_rowA = -1;
    int32_t m_rowB = -1;
    RefPtr<LinkTarget> m_targetA;
    RefPtr<LinkTarget> m_targetB;
    std::vector<RefPtr<ScreenPicture>> m_cache; // one slot per row
    bool m_linkPressed = false;
    intptr_t m_handle = -1;
    // The host whose deferred-work table the preview waits in, followed
    // through a weak link: the pane may outlive it.
    WeakPtr<ReaderHost> m_host;
};

// The list of matching entries: a list view over the shown result list.
class LookupWordList : public ContainerControl, public ListViewListener {
public:
    LookupWordList(DictionaryLookupPanel* panel, ReadingSession* session,
                   GenericPlatform* platform);
    ~LookupWordList() override;

    bool hitTest(const Point& point) override;
    bool pointerDown(const Point& point) override;
    bool pointerUp(const Point& point) override;
    bool handleKey(const KeyEvent& event) override;
    void paint(const Rect* area) override;
    Rect layOut(const Rect& available) override;
    bool getBounds(Rect& out) override;
    int32_t layer() override { return 0; }

    // The listener part.
    void itemChosen(const CollectionPosition& position) override;
    void currentChanged(const CollectionPosition& position) override;

    // The list view shows the shown list; the first row with a target
    // becomes current and is recorded as chosen once.
    void setLists(LookupResultList* shown, LookupResultList* full);
    LookupResultList* shownList() const { return m_shown.get(); }
    LookupResultList* fullList() const { return m_full.get(); }
    ListView& view() { return m_view; }
    void setPendingRow(int32_t row);
    int32_t pendingRow() const { return m_pendingApplied ? -1 : m_pendingRow; }
    void setPreviewPane(LookupPreviewPane* pane) { m_pane = pane; }
    // The row whose choice the list recorded last.
    int32_t chosenRow() const { return m_chosenRow; }
    // Activates a row as the list view does.
    void chooseRow(int32_t row);

private:
    DictionaryLookupPanel* m_panel; // holds the list; not owned
    ListView m_view;
    RefPtr<LookupResultList> m_shown;
    RefPtr<LookupResultList> m_full;
    bool m_pressed = false;
    int32_t m_pendingRow = -1;
    bool m_pendingApplied = true;
    int32_t m_chosenRow = -1;
    LookupPreviewPane* m_pane = nullptr; // the panel's, beside the list; not owned
    Rect m_bounds;
};

class DictionaryLookupPanel : public PopupWindow {
public:
    DictionaryLookupPanel(Window* owner, GenericPlatform* platform, ReadingSession* session);
    ~DictionaryLookupPanel() override;

    // Reads the panel's block from the stream's read position (right after
    // its three tags) and shows what it holds; false when anything was
    // missing (what came before stays restored).
    bool restore(ByteStream& stream);
    // Appends the block; false with mode bit 5 or a stream that cannot grow.
    bool writeState(ByteStream& stream) const;
    // The session keeps the block as its remembered panel.
    void remember();
    void forget();
    // Writes the block, hides (and so deletes) the panel and has the session
    // open a new one from the block.
    void reopen();

    bool setShown(bool show) override;
    void paint(const Rect* area) override;
    bool handleKey(const KeyEvent& event) override;

    // Lays the parts out within the maximum area; the panel's size.
    Size arrange();
    // Choosing a row of the word list (second choice of the same row).
    void rowChosen(int32_t row);

    void applyMode(uint32_t mode);
    uint32_t mode() const { return m_mode; }
    void setHeadword(const WideString& text);
    void setSecondText(const WideString& text);
    const WideString& headword() const { return m_headword; }
    const WideString& secondText() const { return m_secondText; }
    const Point& anchor() const { return m_anchor; }
    bool centred() const { return m_centred; }
    const Rect& maximumArea() const { return m_maximum; }
    void setMaximumArea(const Rect& area);
    const Rect& panelRect() const { return m_rect; }

    LookupWordList& wordList() { return m_words; }
    LookupPreviewPane& previewPane() { return m_pane; }
    ListControl& headwordBox() { return m_headwordBox; }
    ListControl& secondBox() { return m_secondBox; }
    ReadingSession* session() const { return m_session; }
    // The platform object (the window's own platform() is its font list).
    GenericPlatform* platformObject() const { return m_platform; }
    // The parts' rectangles from the last arrange (relative to the panel).
    const Rect& headwordRect() const { return m_headwordRect; }
    const Rect& listRect() const { return m_listRect; }
    const Rect& secondRect() const { return m_secondRect; }
    const Rect& paneRect() const { return m_paneRect; }

private:
    void setAllFonts(int32_t size, int32_t face);
    int32_t parameter(PlatformMetric id, int32_t fallback) const;

    LookupWordList m_words;
    ListControl m_headwordBox;
    ListControl m_secondBox;
    Point m_anchor{0, 0};
    bool m_centred = false;
    Rect m_maximum;
    // The book window's platform object and the session the panel was made
    // for; not owned.
    GenericPlatform* m_platform;
    ReadingSession* m_session;
    WideString m_headword;
    WideString m_secondText;
    LookupPreviewPane m_pane;
    uint32_t m_mode = 0;
    Rect m_rect;
    Rect m_headwordRect, m_listRect, m_secondRect, m_paneRect;
};
