#pragma once
// The reader host of this program's book windows. The shell around the
// reader shows no menus, prompts, pages or browsers, so every platform hook
// does nothing and refuses what it is offered; a page-kind change shows or
// hides the progress bar and lays the window out again.

#include "bookengine/session/ReaderHost.h"

class DesktopReaderHost : public ReaderHost {
public:
    DesktopReaderHost();
    // Takes its registration out of the deferred-work table first.
    ~DesktopReaderHost() override;

    bool showMessage(int32_t, const WideString&, int32_t) override { return false; }
    void showLibraryPage(int32_t) override {}
    void showBookmarksPage() override {}
    void showTransientMessageById(int32_t, int32_t) override {}
    void showTransientMessage(const WideString&, int32_t) override {}
    void afterRedraw() override {}
    void headerTapAction(int32_t, int32_t) override {}
    void controlNotification(int32_t) override {}
    bool canOpenHomeAddress() override { return true; }
    void openHomeAddress(const WideString&) override {}
    // This program opens no browser.
    void openUrlExternally(const WideString&) override {}
    void showDocumentAddress(const WideString&) override {}
    void platformCommand(int32_t) override {}
    bool fillAddress(WideString&) override { return false; }
    void copyToClipboard(const WideString&) override {}
    bool promptForText(uint32_t, EncodedString&, int32_t) override { return false; }
    void relayout(ContentSource* source, int32_t pageKind) override;
    // Starts no program.
    void handTextToPlatform(int32_t, const WideString&, const WideString&) override {}
    void showCommandMenu(const Point&, int32_t, const CommandMenuEntry*, uint32_t) override {}
    bool handlesBackAtStart() override { return false; }
    void drawingOpened(Control*) override {}
    void drawingClosed(Control*) override {}
    int32_t startPageKind() override { return 0; }
    // Saves no cart file.
    bool cartFilePath(const WideString&, const WideString&, WideString&) override { return false; }
    bool lookupHook(const WideString&, const Point&, const WideString&, uint16_t, uint16_t, int32_t,
                    int32_t) override {
        return false;
    }
};
