#pragma once
// The parts an index view lays out around its list: the header list above
// it (the rows of the header template), and in the bottom part either the
// note list (a hint when typing found nothing) or the preview session,
// which shows the target of the selected row inside a grey frame. The view
// decides what shows; the panels keep the parts and their places.

#include "bookengine/base/Rect.h"
#include "bookengine/base/WideString.h"

#include <cstdint>
#include <memory>
#include <vector>

class ContainerControl;
class ListControl;
class ReaderHost;
class ReadingSession;
class Window;

// Fills the rectangle (nothing for an empty one) in the colour.
void fillArea(Window* window, const Rect& rect, uint32_t colour);

class IndexViewPanels {
public:
    IndexViewPanels();
    ~IndexViewPanels();
    IndexViewPanels(const IndexViewPanels&) = delete;
    IndexViewPanels& operator=(const IndexViewPanels&) = delete;

    // The header and note lists, children of the view, made for the session.
    void createLists(ReadingSession* session, ContainerControl* view);
    // The preview session, a child of the session, opened on what the host's
    // window shows.
    void createPreview(ReadingSession* session, ReaderHost* host);
    // Deletes the preview session and both lists.
    void destroy();

    // ---- the header ----
    void clearHeader() { m_headerItems.clear(); }
    // An empty text adds no row; flag 1 marks a key put in the template's
    // place (drawn bold).
    void addHeaderRow(const WideString& text, uint32_t flag);
    uint32_t headerRowCount() const { return static_cast<uint32_t>(m_headerItems.size()); }
    const WideString& headerRow(uint32_t i) const { return m_headerItems[i].text; }
    // Lays the header rows out in the area; the header's height, 0 without
    // rows or a list.
    int32_t layOutHeader(const Rect& area, uint8_t fontSize, uint8_t face);
    int32_t headerHeight() const { return m_headerHeight; }
    // Draws the header when it has rows; false when there is none to draw.
    bool paintHeader();

    // ---- the note ----
    bool noteShown() const { return m_noteShown; }
    void setNoteShown(bool shown) { m_noteShown = shown; }
    const WideString& noteText() const { return m_noteText; }
    void setNoteText(const WideString& text) { m_noteText = text; }
    // At the bottom of the view, as high as its text, while shown and
    // possible.
    void layOutNote(const Rect& viewRect, bool possible);
    void paintNote();

    // ---- the preview ----
    ReadingSession* previewSession() const { return m_previewSession.get(); }
    bool previewShown() const { return m_previewShown; }
    void setPreviewShown(bool shown) { m_previewShown = shown; }
    const Rect& previewRect() const { return m_previewRect; }
    const Rect& previewInner() const { return m_previewInner; }
    // The bottom 40% of the view while shown and possible, its session laid
    // out 3 pixels inside.
    void layOutPreview(const Rect& viewRect, bool possible);
    // The preview session and the frame around it.
    void paintPreview(Window* window);

    // The list's bottom: the top of the preview or the note shown, else the
    // view's bottom.
    int32_t listBottom(const Rect& viewRect) const;

private:
    struct HeaderItem {
        WideString text;
        uint32_t flag = 0;
    };

    std::unique_ptr<ListControl> m_headerList;
    std::unique_ptr<ListControl> m_noteList;
    std::vector<HeaderItem> m_headerItems;
    int32_t m_headerHeight = 0;
    Rect m_noteRect;
    WideString m_noteText;
    bool m_noteShown = false;
    std::unique_ptr<ReadingSession> m_previewSession;
    bool m_previewShown = false;
    Rect m_previewRect;
    Rect m_previewInner;
};
