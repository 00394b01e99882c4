#pragma once
// The platform hooks of a reader host: what the shell around a book window
// carries out for the reader (messages, the library and bookmark pages,
// external links, prompts, the clipboard, command menus, the companion
// program). A concrete host implements every one; the reader host calls
// them from its commands.

#include "bookengine/base/Rect.h"
#include "bookengine/base/WideString.h"

#include <cstdint>

class ContentSource;
class Control;
class EncodedString;

// One entry of a selection's command menu.
struct CommandMenuEntry {
    int32_t command = 0;
    int32_t textId = 0;
};

class ReaderShellHooks {
public:
    virtual ~ReaderShellHooks() = default;

    virtual bool showMessage(int32_t kind, const WideString& text, int32_t style) = 0;
    // flag 0 when a stored location is reopened, 1 when the address is.
    virtual void showLibraryPage(int32_t flag) = 0;
    virtual void showBookmarksPage() = 0;
    virtual void showTransientMessageById(int32_t textId, int32_t milliseconds) = 0;
    virtual void showTransientMessage(const WideString& text, int32_t milliseconds) = 0;
    virtual void afterRedraw() = 0;
    virtual void headerTapAction(int32_t a, int32_t b) = 0;
    virtual void controlNotification(int32_t code) = 0;
    virtual bool canOpenHomeAddress() = 0;
    virtual void openHomeAddress(const WideString& address) = 0;
    virtual void openUrlExternally(const WideString& url) = 0;
    virtual void showDocumentAddress(const WideString& address) = 0;
    // The commands a concrete shell carries out alone (4, 6, 7, 10, 17, 20
    // and 113).
    virtual void platformCommand(int32_t code) = 0;
    virtual bool fillAddress(WideString& out) = 0;
    virtual void copyToClipboard(const WideString& text) = 0;
    virtual bool promptForText(uint32_t flags, EncodedString& text, int32_t value) = 0;
    // The page kind shown changed (the progress bar follows it).
    virtual void relayout(ContentSource* source, int32_t pageKind) = 0;
    // The session's code with a text, or (ReaderCommand::kCompanionProgram) the companion
    // program the configuration names; a shell that starts the program
    // passes the text as one argument of its argument vector, never
    // through a command line.
    virtual void handTextToPlatform(int32_t code, const WideString& program,
                                    const WideString& text) = 0;
    virtual void showCommandMenu(const Point& point, int32_t flags, const CommandMenuEntry* entries,
                                 uint32_t count) = 0;
    // True when the shell takes a step back from the first location itself.
    virtual bool handlesBackAtStart() = 0;
    virtual void drawingOpened(Control* list) = 0;
    virtual void drawingClosed(Control* list) = 0;
    // 1 records "oeb:library", 3 "oeb:bookmarks" as the start location.
    virtual int32_t startPageKind() = 0;
    // The path the user chose for the cart file, offered the suggested one;
    // false to write nothing.
    virtual bool cartFilePath(const WideString& cartName, const WideString& suggestedPath,
                              WideString& path) = 0;
    // The dictionary lookup of ReaderCommand::kLookUpSelection and the two
    // after it.
    virtual bool lookupHook(const WideString& text, const Point& point,
                            const WideString& lookupText, uint16_t language,
                            uint16_t secondLanguage, int32_t code, int32_t value) = 0;
};
