#pragma once
// A laid-out presentation of a book in a rectangle of given size, made by
// IDocument::openView and destroyed through its last slot. Action slots
// report failure by false and leave the view where it was.

#include "bookengine/reader/BookPosition.h"

#include <cstdint>

class IDocument;
class IPage;
class IPageState;
class IViewSettings;
class IFormatCapabilities;
class ReaderClientCallbacks;

// Told after every move of the view.
class IPageListener {
public:
    virtual void pageChanged() = 0;     // 0
    virtual ~IPageListener() = default; // 1
};

// Told around every move: forward, backward, and any other.
class IMoveListener {
public:
    virtual void beforeForward() = 0;   // 0
    virtual void afterForward() = 0;    // 1
    virtual void beforeBack() = 0;      // 2
    virtual void afterBack() = 0;       // 3
    virtual void beforeMove() = 0;      // 4
    virtual void afterMove() = 0;       // 5
    virtual ~IMoveListener() = default; // 6
};

class IView {
public:
    virtual IPage* currentPage() = 0;                           // 0, owned by the view
    virtual IPage* visiblePage() = 0;                           // 1
    virtual bool hasNextPage() = 0;                             // 2
    virtual IPage* nextPage() = 0;                              // 3, or null
    virtual bool hasPreviousPage() = 0;                         // 4
    virtual IPage* previousPage() = 0;                          // 5, or null
    virtual uint8_t neighbourPagesEnabled() = 0;                // 6
    virtual uint8_t setNeighbourPagesEnabled(uint8_t flag) = 0; // 7
    virtual bool applySettings(IViewSettings* settings) = 0;    // 8
    virtual IViewSettings* settings() = 0;                      // 9
    virtual bool canGoForward() = 0;                            // 10
    virtual bool goForward() = 0;                               // 11
    virtual bool canGoBack() = 0;                               // 12
    virtual bool goBack() = 0;                                  // 13
    virtual bool goToCover() = 0;                               // 14
    virtual bool goToFirstTextPage() = 0;                       // 15
    virtual bool goToTocPage() = 0;                             // 16
    virtual bool goToBeginning() = 0;                           // 17
    virtual bool goToPageNumber(int64_t pageNumber) = 0;        // 18
    virtual bool showFootnote(int64_t footnoteId) = 0;          // 19
    virtual bool hasCover() = 0;                                // 20
    virtual bool hasTocPage() = 0;                              // 21
    virtual bool goToPositionWithLink(const BookPosition& position, IPageState* link) = 0; // 22
    virtual bool goToPosition(const BookPosition& position) = 0;                           // 23
    virtual bool followLink(IPageState* link) = 0;                                         // 24
    virtual void addPageListener(IPageListener* listener) = 0;                             // 25
    virtual void addMoveListener(IMoveListener* listener) = 0;                             // 26
    virtual void removePageListener(IPageListener* listener) = 0;                          // 27
    virtual void removeMoveListener(IMoveListener* listener) = 0;                          // 28
    virtual IView* openFootnoteView(int64_t footnoteId) = 0; // 29, new or null
    virtual IView* openViewAt(int64_t itemId) = 0;           // 30, new or null
    virtual IFormatCapabilities* capabilities() = 0;         // 31
    virtual IDocument* documentArgument() = 0;               // 32, not owned
    virtual ReaderClientCallbacks* clientCallbacks() = 0;    // 33, or null
    virtual ~IView() = default;                              // 34
};
