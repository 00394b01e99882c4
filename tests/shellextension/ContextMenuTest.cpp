// The context-menu handler, through the real plug-in as the file manager
// drives it, and its registry reading through the class itself.

#include "ShellExtensionSupport.h"

#include "platform/base/WideText.h"
#include "platform/gdi/Icons.h"
#include "shellextension/CPWGContextMenu.h"
#include "shellextension/PWGShellExtensionModule.h"
#include "shellextension/ShellExtensionIds.h"

#include <climits>
#include <string>
#include <vector>

namespace {

using namespace shelltest;

// Environment's SetUp gives each test a fresh registry folder, system version 10.0 and a menu
// check mark of 15 by 15, the icon size the drawing tests reckon with.
class ContextMenu : public Environment {};

// The formats the class read from the product key.
std::vector<std::u16string> formatsRead() {
    // The object is made directly in the test's own process, not through the plug-in's class
    // factory, so that supportedFormats can be called on the class itself. The list is copied
    // before Release ends the object.
    auto* object = new pwg::com::ComObject<CPWGContextMenu>(shellExtensionModule());
    object->AddRef();
    const auto formats = object->supportedFormats();
    object->Release();
    return formats;
}

TEST_F(ContextMenu, FormatsAreWordsSplitAtAnyWhiteSpaceAndTakenAsStored) {
    // The null executable leaves ExecutablePath unwritten; reading the formats must not depend on
    // it. A run of white space, or white space at either end, yields no empty word, and TXT keeps
    // its capitals.
    setProduct(nullptr, u" pdf\tdoc\n\r\v\fTXT  %EXT% ");
    EXPECT_EQ(formatsRead(), (std::vector<std::u16string>{u"pdf", u"doc", u"TXT", u"%EXT%"}));
    setProduct(nullptr, u"pdf %EXT%", REG_EXPAND_SZ);
    EXPECT_EQ(formatsRead(), (std::vector<std::u16string>{u"pdf", u"%EXT%"}));
    // Stored without its NUL: read up to the value's end, no further.
    setProduct(nullptr, u"pdf doc", REG_SZ, false);
    // Seven characters were stored as 14 bytes, so a reader that took the last character for the
    // terminator would return do instead of doc.
    EXPECT_EQ(formatsRead(), (std::vector<std::u16string>{u"pdf", u"doc"}));
    setProduct(nullptr, u"pdf", REG_BINARY);
    EXPECT_TRUE(formatsRead().empty());
}

struct Selection {
    std::vector<std::string> paths;
    HRESULT initialized;
};

TEST_F(ContextMenu, InitializeCountsSelectedFilesAgainstTheFormats) {
    setProduct(u"/nowhere", u"pdf doc");
    // One path with a listed extension is enough for S_OK, and case does not matter: a.PDF matches
    // pdf, and b.exe beside it does no harm. A dot in a folder's name before a slash does not
    // count, so old.doc/readme has no extension. None of these paths is created; the names alone
    // decide.
    const Selection cases[] = {
        {{"/d/a.PDF", "/d/b.exe"}, S_OK},
        {{"/d/b.exe"}, E_INVALIDARG},
        {{"/d/x.pdf"}, S_OK},                     // a folder named x.pdf: the name decides
        {{"C:\\old.docs\\readme"}, E_INVALIDARG}, // extension "docs\readme"
        {{"/d/old.doc/readme"}, E_INVALIDARG},
        {{"/d/readme"}, E_INVALIDARG},
        {{"/d/trailing."}, E_INVALIDARG},
        {{}, E_INVALIDARG},
    };
    for (const auto& c : cases) {
        HRESULT hr = S_OK;
        IContextMenu3* menu = newHandler(c.paths, &hr);
        ASSERT_TRUE(menu);
        EXPECT_EQ(hr, c.initialized) << (c.paths.empty() ? "(none)" : c.paths[0]);
        menu->Release();
    }
}

TEST_F(ContextMenu, NoFormatsMeansNoSelectionIsSupported) {
    HRESULT hr = S_OK;
    // setProduct is not called here, so the fresh registry holds no product key and even a.pdf
    // matches nothing. The handler is returned although Initialize failed, and still has to be
    // released.
    IContextMenu3* menu = newHandler({"/d/a.pdf"}, &hr);
    EXPECT_EQ(hr, E_INVALIDARG);
    menu->Release();
}

// The menu's items as text: "-" for a separator, else the text with
// "+bitmap", "+callback" or nothing.
std::vector<std::string> describe(HMENU menu, HBITMAP* bitmap = nullptr) {
    std::vector<std::string> out;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        char16_t text[64] = {};
        MENUITEMINFOW item{};
        item.cbSize = sizeof item;
        item.fMask = MIIM_FTYPE | MIIM_STRING | MIIM_BITMAP | MIIM_ID;
        item.dwTypeData = text;
        item.cch = 64;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &item);
        if (item.fType & MFT_SEPARATOR) {
            out.push_back("-");
            continue;
        }
        std::string line = pwg::toUtf8(text) + "#" + std::to_string(item.wID);
        // HBMMENU_CALLBACK is a marker and not a real bitmap, yet it is not null either, so it has
        // to be tested first. Otherwise the caller could receive it as a bitmap to read.
        if (item.hbmpItem == HBMMENU_CALLBACK) {
            line += "+callback";
        } else if (item.hbmpItem) {
            line += "+bitmap";
            if (bitmap) {
                *bitmap = item.hbmpItem;
            }
        }
        out.push_back(line);
    }
    return out;
}

TEST_F(ContextMenu, TheEntryGoesInAfterASeparatorWithTheIconAsAnAlphaBitmap) {
    setProduct(u"/nowhere", u"pdf");
    HRESULT hr;
    IContextMenu3* handler = newHandler({"/d/a.pdf"}, &hr);
    HMENU menu = CreatePopupMenu();
    InsertMenuW(menu, 0, MF_BYPOSITION, 1, u"Open");
    InsertMenuW(menu, 1, MF_BYPOSITION, 2, u"Print");
    // Position 1 lies between Open and Print. The entry takes the first id offered, 100, and the
    // result 3 equals the number of items added, separators included: two items before, five
    // after.
    EXPECT_EQ(handler->QueryContextMenu(menu, 1, 100, 200, CMF_NORMAL), 3);
    HBITMAP bitmap = nullptr;
    EXPECT_EQ(describe(menu, &bitmap),
              (std::vector<std::string>{"Open#1", "-", "Paperwing#100+bitmap", "-", "Print#2"}));
    ASSERT_TRUE(bitmap);
    DIBSECTION section{};
    // GetObjectW fills in a whole DIBSECTION for a bitmap made as a DIB section; for another
    // bitmap it returns the smaller size of BITMAP.
    ASSERT_EQ(GetObjectW(bitmap, sizeof section, &section), static_cast<int>(sizeof section));
    EXPECT_EQ(section.dsBm.bmWidth, 15);
    EXPECT_EQ(section.dsBmih.biHeight, 15) << "bottom-up";
    EXPECT_EQ(section.dsBm.bmBitsPixel, 32);
    // Premultiplied: no channel above its alpha; the tile's corner is clear
    // and its middle opaque.
    const auto* pixels = static_cast<const RGBQUAD*>(section.dsBm.bmBits);
    for (int i = 0; i < 15 * 15; ++i) {
        const RGBQUAD p = pixels[i];
        ASSERT_LE(std::max({p.rgbRed, p.rgbGreen, p.rgbBlue}), p.rgbReserved) << i;
    }
    // Index 0 is the bottom-left corner, as the rows run upwards. The middle is row 7, column 7,
    // index 7 * 15 + 7 = 112, which is the same in either row order.
    EXPECT_EQ(pixels[0].rgbReserved, 0);
    EXPECT_EQ(pixels[7 * 15 + 7].rgbReserved, 255);
    DestroyMenu(menu);
    handler->Release();
}

TEST_F(ContextMenu, DefaultOnlyAddsNothingAndTheEntryShowsWithoutTheThemeLibrary) {
    setProduct(u"/nowhere", u"pdf");
    HRESULT hr;
    IContextMenu3* handler = newHandler({"/d/a.pdf"}, &hr);
    HMENU menu = CreatePopupMenu();
    EXPECT_EQ(handler->QueryContextMenu(menu, 0, 1, 10, CMF_DEFAULTONLY), 0);
    EXPECT_EQ(GetMenuItemCount(menu), 0);
    handler->Release();

    // Set before the second handler is created, so that the library is looked for in the test's
    // folder. The entry must still appear, just without a bitmap. The next SetUp removes the
    // variable.
    setenv("PWG_SYSTEM_DIR", m_folder.c_str(), 1); // a folder without UXTHEME
    handler = newHandler({"/d/a.pdf"}, &hr);
    EXPECT_EQ(handler->QueryContextMenu(menu, 0, 1, 10, CMF_NORMAL), 3);
    EXPECT_EQ(describe(menu), (std::vector<std::string>{"-", "Paperwing#1", "-"}));
    handler->Release();
    DestroyMenu(menu);
}

struct Drawn {
    RECT item;
    int x, y; // where the icon's top-left corner lands
};

// Where the icon was drawn on a surface: the top-left drawn pixel, or
// (-1,-1) when nothing was drawn.
std::pair<int, int> topLeftDrawn(const std::vector<uint32_t>& pixels, int width, int height) {
    // The smallest column and the smallest row are found independently, so the result is the
    // corner of the box around the drawn pixels, even if the icon's own corner pixel is clear.
    // Nonzero counts as drawn, which needs a surface that starts as zeros.
    int left = INT_MAX, top = INT_MAX;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (pixels[static_cast<size_t>(y) * width + x]) {
                left = std::min(left, x);
                top = std::min(top, y);
            }
        }
    }
    return left == INT_MAX ? std::make_pair(-1, -1) : std::make_pair(left, top);
}

TEST_F(ContextMenu, BeforeVersionSixTheOwnerMeasuresAndDrawsOnlyItsOwnItem) {
    // Set before the handler exists, so it meets version 5.1 from the start. The entry then
    // carries the callback marker instead of a bitmap, and the handler has to answer the measure
    // and draw messages itself.
    setVersion(5, 1);
    setProduct(u"/nowhere", u"pdf");
    HRESULT hr;
    IContextMenu3* handler = newHandler({"/d/a.pdf"}, &hr);
    HMENU menu = CreatePopupMenu();
    EXPECT_EQ(handler->QueryContextMenu(menu, 0, 40, 50, CMF_NORMAL), 3);
    EXPECT_EQ(describe(menu), (std::vector<std::string>{"-", "Paperwing#40+callback", "-"}));

    LRESULT result = -1;
    // The structure goes in 10 wide and 8 high. Four are added to the width, giving 14, and the
    // height is raised to the icon's 15. The next one, 20 high, is already taller and keeps its
    // height.
    MEASUREITEMSTRUCT measure{ODT_MENU, 0, 40, 10, 8, 0};
    EXPECT_EQ(
        handler->HandleMenuMsg2(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure), &result),
        S_OK);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(measure.itemWidth, 14u);
    EXPECT_EQ(measure.itemHeight, 15u);
    MEASUREITEMSTRUCT tall{ODT_MENU, 0, 40, 0, 20, 0};
    handler->HandleMenuMsg(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&tall));
    EXPECT_EQ(tall.itemHeight, 20u);
    MEASUREITEMSTRUCT other{ODT_MENU, 0, 41, 10, 8, 0};
    handler->HandleMenuMsg2(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&other), &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(other.itemWidth, 10u) << "another item is not touched";
    // The structure and the result pointer are both null here, so the handler must do without them
    // and still answer S_OK.
    EXPECT_EQ(handler->HandleMenuMsg2(WM_MEASUREITEM, 0, 0, nullptr), S_OK);

    // The second item is 10 high, so its offset is (10 - 15) / 2 rounded down to -3, and 12 - 3 =
    // 9. Plain C++ division would cut to -2 and give 10.
    const Drawn places[] = {
        {{22, 4, 64, 26}, 5, 7},   // 22 - 15 - 2, 4 + (22 - 15) / 2
        {{30, 12, 64, 22}, 13, 9}, // item lower than the icon: 12 + floor(-5 / 2)
    };
    for (const auto& place : places) {
        for (UINT itemId : {40u, 41u}) {
            BITMAPINFO info{};
            // The negative height makes the rows run top-down, so index y * 64 + x in the copied
            // pixels matches the coordinates topLeftDrawn reports.
            info.bmiHeader = {sizeof(BITMAPINFOHEADER), 64, -32, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
            void* bits = nullptr;
            HBITMAP surface = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
            HDC dc = CreateCompatibleDC(nullptr);
            HGDIOBJ previous = SelectObject(dc, surface);
            DRAWITEMSTRUCT draw{ODT_MENU, 0, itemId, ODA_DRAWENTIRE, 0, nullptr, dc, place.item, 0};
            result = -1;
            handler->HandleMenuMsg2(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw), &result);
            const std::vector<uint32_t> pixels(static_cast<uint32_t*>(bits),
                                               static_cast<uint32_t*>(bits) + 64 * 32);
            if (itemId == 40) {
                EXPECT_EQ(result, 1);
                EXPECT_EQ(topLeftDrawn(pixels, 64, 32), std::make_pair(place.x, place.y));
            } else {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(topLeftDrawn(pixels, 64, 32), std::make_pair(-1, -1));
            }
            // A bitmap cannot be deleted while it is selected into a device context, so the
            // previous one goes back first.
            SelectObject(dc, previous);
            DeleteDC(dc);
            DeleteObject(surface);
        }
    }
    DestroyMenu(menu);
    handler->Release();
}

TEST_F(ContextMenu, CommandStringsAreTheMenuTextCutAndTerminated) {
    setProduct(u"/nowhere", u"pdf");
    HRESULT hr;
    IContextMenu3* handler = newHandler({"/d/a.pdf"}, &hr);
    char16_t wideText[16];
    // The interface declares the buffer as LPSTR for both character widths, hence the cast; the
    // length counts characters, not bytes. The first argument is an offset from the first id, so 0
    // is the entry.
    EXPECT_EQ(
        handler->GetCommandString(0, GCS_VERBW, nullptr, reinterpret_cast<LPSTR>(wideText), 16),
        S_OK);
    EXPECT_EQ(std::u16string(wideText), u"Paperwing");
    // The handler is told about 4 of these 5 characters: three letters and the NUL fit, and the
    // fifth x must survive.
    char16_t cut[5] = {u'x', u'x', u'x', u'x', u'x'};
    EXPECT_EQ(handler->GetCommandString(0, GCS_HELPTEXTW, nullptr, reinterpret_cast<LPSTR>(cut), 4),
              S_OK);
    EXPECT_EQ(std::u16string(cut), u"Pap");
    EXPECT_EQ(cut[4], u'x') << "nothing past the buffer";
    char narrow[6];
    EXPECT_EQ(handler->GetCommandString(0, GCS_HELPTEXTA, nullptr, narrow, 6), S_OK);
    EXPECT_STREQ(narrow, "Paper");
    // Validation needs no buffer. The narrow verb and the narrow validation are refused, although
    // narrow help text is given above; offset 1 is refused because the entry is the handler's
    // single command.
    EXPECT_EQ(handler->GetCommandString(0, GCS_VALIDATEW, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(handler->GetCommandString(0, GCS_VERBA, nullptr, narrow, 6), E_INVALIDARG);
    EXPECT_EQ(handler->GetCommandString(0, GCS_VALIDATEA, nullptr, narrow, 6), E_INVALIDARG);
    EXPECT_EQ(
        handler->GetCommandString(1, GCS_VERBW, nullptr, reinterpret_cast<LPSTR>(wideText), 16),
        E_INVALIDARG);
    handler->Release();
}

// lpVerb is declared as a string but can also carry a command offset, so a small number is passed
// here as a pointer.
CMINVOKECOMMANDINFO command(uintptr_t verb) {
    CMINVOKECOMMANDINFO info{};
    info.cbSize = sizeof info;
    info.lpVerb = reinterpret_cast<LPCSTR>(verb);
    info.nShow = SW_SHOWNORMAL;
    return info;
}

// The arguments expected after argv[0]: a fixed head of four, then -file before each path,
// supported or not.
std::vector<std::string> fileArguments(const std::vector<std::string>& paths) {
    std::vector<std::string> out{"-cmd", "send", "-launcher", "shellextension"};
    for (const auto& p : paths) {
        out.push_back("-file");
        out.push_back(p);
    }
    return out;
}

std::vector<std::string> numbered(int count, const char* extension,
                                  const std::string& folder = "/d/") {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(folder + "doc" + std::to_string(i) + extension);
    }
    return out;
}

TEST_F(ContextMenu, InvokeStartsTheProgramWithEveryPathAsOneArgumentInOrder) {
    const std::string program = fakeProgram();
    setProduct(wide(program).c_str(), u"pdf doc");
    const std::string longPath = "/d/" + std::string(993, 'l') + ".pdf";
    ASSERT_EQ(wide(longPath).size(), 1000u);
    // The limit of 25 counts supported documents alone, so the .exe takes the selection to 26
    // paths without exceeding it. Placed fourth, it also shows that the order is kept.
    std::vector<std::string> mixed = numbered(25, ".pdf");
    mixed.insert(mixed.begin() + 3, "/d/not-supported.exe");
    const std::vector<std::vector<std::string>> selections{
        {"/d/a.PDF"},
        {"/d/a.PDF", "/d/b.exe"},
        numbered(25, ".doc"),
        mixed, // 26 paths, 25 supported: all 26 go
        {"/d/with \"quotes\" and blanks.pdf", "/d/\xc3\xa9t\xc3\xa9 \xe6\x96\x87.pdf", longPath,
         "/d/-cmd register.pdf"},
    };
    for (const auto& paths : selections) {
        s_started.clear();
        HRESULT hr;
        IContextMenu3* handler = newHandler(paths, &hr);
        ASSERT_EQ(hr, S_OK);
        CMINVOKECOMMANDINFO info = command(0);
        EXPECT_EQ(handler->InvokeCommand(&info), S_OK);
        handler->Release();
        ASSERT_EQ(s_started.size(), 1u);
        EXPECT_EQ(s_started[0].argv[0], program);
        // The script records the arguments it received, not the command line that was sent.
        // Quotes, blanks, other alphabets and a name that begins with -cmd must therefore survive
        // the quoting in between.
        EXPECT_EQ(recordedArguments(program), fileArguments(paths)) << paths.size() << " paths";
        EXPECT_TRUE(PwgTakeMessageBoxes().empty());
    }
}

TEST_F(ContextMenu, InvokeRefusesMoreThan25SupportedDocumentsAndStartsNothing) {
    setProduct(wide(fakeProgram()).c_str(), u"pdf");
    HRESULT hr;
    IContextMenu3* handler = newHandler(numbered(26, ".pdf"), &hr);
    CMINVOKECOMMANDINFO info = command(0);
    EXPECT_EQ(handler->InvokeCommand(&info), E_INVALIDARG);
    handler->Release();
    EXPECT_TRUE(s_started.empty());
    const auto boxes = PwgTakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].text, u"Maximum of 25 supported documents can be sent at a time.");
    EXPECT_EQ(boxes[0].caption, u"Paperwing error");
    EXPECT_EQ(boxes[0].type, MB_SETFOREGROUND | MB_ICONWARNING);
}

TEST_F(ContextMenu, InvokeFailsWithItsMessageWhenTheProgramCannotStart) {
    const std::string program = fakeProgram();
    struct Case {
        const char* name;
        std::u16string executable;
        std::vector<std::string> paths;
    };
    // 40 paths of 1000 characters make a command line longer than the
    // system starts a program with.
    std::vector<std::string> tooLong{"/d/a.pdf"};
    // The extension .exe keeps these paths out of the count of supported documents. With one
    // supported path the limit of 25 is not reached, so the refusal comes from the length, over 40
    // * 1000 characters.
    for (int i = 0; i < 40; ++i) {
        tooLong.push_back("/d/" + std::string(993, static_cast<char>('a' + i % 26)) + ".exe");
    }
    // The case without a program path has to come first. setProduct with a null executable leaves
    // the stored value as it is, so after another case the earlier path would still be there.
    const Case cases[] = {
        {"no program path", u"", {"/d/a.pdf"}},
        {"no such program", wide(m_folder + "/missing"), {"/d/a.pdf"}},
        {"command line too long", wide(program), tooLong},
    };
    for (const auto& c : cases) {
        s_started.clear();
        setProduct(c.executable.empty() ? nullptr : c.executable.c_str(), u"pdf");
        HRESULT hr;
        IContextMenu3* handler = newHandler(c.paths, &hr);
        ASSERT_EQ(hr, S_OK);
        CMINVOKECOMMANDINFO info = command(0);
        EXPECT_EQ(handler->InvokeCommand(&info), E_INVALIDARG) << c.name;
        handler->Release();
        EXPECT_TRUE(s_started.empty()) << c.name;
        const auto boxes = PwgTakeMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_EQ(boxes[0].text, u"An error occurred invoking Paperwing.") << c.name;
        EXPECT_EQ(boxes[0].caption, u"Paperwing error");
    }
}

TEST_F(ContextMenu, InvokeRefusesAStringVerbAndAnotherCommand) {
    setProduct(wide(fakeProgram()).c_str(), u"pdf");
    HRESULT hr;
    IContextMenu3* handler = newHandler({"/d/a.pdf"}, &hr);
    static const char verb[] = "Paperwing";
    // The string is the very name GetCommandString reports, yet it is refused; 1 is an offset
    // beyond the single entry. Unlike the failures above, neither shows a message.
    for (uintptr_t v : {reinterpret_cast<uintptr_t>(verb), uintptr_t(1)}) {
        CMINVOKECOMMANDINFO info = command(v);
        EXPECT_EQ(handler->InvokeCommand(&info), E_INVALIDARG);
    }
    handler->Release();
    EXPECT_TRUE(s_started.empty());
    EXPECT_TRUE(PwgTakeMessageBoxes().empty());
}

TEST_F(ContextMenu, TheServerCanUnloadOnlyOnceItsLastObjectIsReleased) {
    setProduct(u"/nowhere", u"pdf");
    ASSERT_TRUE(plugin().canUnloadNow);
    // The plug-in stays loaded from test to test, so S_OK here also requires that earlier tests in
    // this process released their handlers.
    EXPECT_EQ(plugin().canUnloadNow(), S_OK);
    IClassFactory* factory = nullptr;
    EXPECT_EQ(plugin().getClassObject(IID_IUnknown, IID_IClassFactory,
                                      reinterpret_cast<void**>(&factory)),
              CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(plugin().getClassObject(CLSID_PWGContextMenu, IID_IClassFactory,
                                      reinterpret_cast<void**>(&factory)),
              S_OK);
    IUnknown* object = nullptr;
    EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(factory), IID_IUnknown,
                                      reinterpret_cast<void**>(&object)),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(
        factory->CreateInstance(nullptr, IID_IPWGContextMenu, reinterpret_cast<void**>(&object)),
        E_NOINTERFACE)
        << "the type library's interface is not answered";
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)),
              S_OK);
    factory->Release();
    EXPECT_EQ(plugin().canUnloadNow(), S_FALSE);
    IContextMenu* menu = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IContextMenu, reinterpret_cast<void**>(&menu)), S_OK);
    // object and menu are two references to one handler. Giving up the first must still leave the
    // server in use; it is the Release through menu that lets it go.
    object->Release();
    EXPECT_EQ(plugin().canUnloadNow(), S_FALSE);
    menu->Release();
    EXPECT_EQ(plugin().canUnloadNow(), S_OK);
}

} // namespace
