#pragma once
// The context-menu handler: adds "Paperwing" (with the product icon) to the
// menu of a selection that holds at least one supported file, and when the
// entry is chosen starts the main program with every selected path.

#include "platform/shell/Shell.h"
#include "shellextension/MenuIconBitmap.h"

#include <string>
#include <vector>

class CPWGContextMenu : public IShellExtInit, public IContextMenu3 {
public:
    // The most supported documents one invocation may send.
    static constexpr int kMaxSupportedDocuments = 25;

    CPWGContextMenu();
    virtual ~CPWGContextMenu();
    CPWGContextMenu(const CPWGContextMenu&) = delete;
    CPWGContextMenu& operator=(const CPWGContextMenu&) = delete;

    // IShellExtInit
    HRESULT Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY programKey) override;

    // IContextMenu3
    HRESULT QueryContextMenu(HMENU menu, UINT indexMenu, UINT idCmdFirst, UINT idCmdLast,
                             UINT flags) override;
    HRESULT InvokeCommand(LPCMINVOKECOMMANDINFO info) override;
    HRESULT GetCommandString(UINT_PTR idCmd, UINT type, UINT* reserved, LPSTR name,
                             UINT cchMax) override;
    HRESULT HandleMenuMsg(UINT message, WPARAM wParam, LPARAM lParam) override;
    HRESULT HandleMenuMsg2(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    const std::vector<std::u16string>& selectedPaths() const { return m_selectedPaths; }
    const std::vector<std::u16string>& supportedFormats() const { return m_supportedFormats; }
    int32_t supportedCount() const { return m_supportedCount; }
    bool modernMenus() const { return m_modernMenus; }

protected:
    // The pointer answered for an interface identifier, or null.
    void* interfaceFor(REFIID iid);

private:
    bool isSupported(const std::u16string& path) const;
    HICON loadMenuIcon() const;

    std::vector<std::u16string> m_selectedPaths;
    std::vector<std::u16string> m_supportedFormats;
    MenuIconBitmap m_menuIconBitmap;
    int32_t m_supportedCount = 0;
    bool m_modernMenus = false;
    // The command identifier of the entry once it is in a menu, for the
    // owner-draw messages.
    bool m_hasItem = false;
    UINT m_itemId = 0;
    // The bitmaps given to menu items; a menu refers to its item's bitmap
    // while it is shown, and the handler lives as long as the menu.
    std::vector<HBITMAP> m_itemBitmaps;
};
