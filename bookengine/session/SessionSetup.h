#pragma once
// What the book window sets up for its reading session: the session uses
// each and owns none of them.

class ContentSourceManager;
class GdiWindow;
class ReaderHost;
class ReaderSettings;
class SharedResources;

struct SessionSetup {
    ReaderSettings* settings = nullptr;         // the book window's display settings
    ReaderHost* host = nullptr;                 // the book window's host
    SharedResources* sharedResources = nullptr; // the reader application's, handed on unchanged
    ContentSourceManager* sources = nullptr;    // opens a source for an address
    GdiWindow* window = nullptr;                // the book window's drawing window
};
