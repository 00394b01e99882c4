/*
 * Checks how lists of dropped files are handed out and read. The first test goes the whole way:
 * paths become a data object, GetData yields a global memory block, and DragQueryFileW reads it
 * until the medium is released. The second builds such a block by hand with broken contents.
 */
#include "platform/shell/Shell.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(DropList, CountsSizesAndCopiesEachPathCutToTheBuffer) {
    const char16_t* paths[] = {u"/a/one.pdf", u"/b/\u00e9t\u00e9 \"x\".doc"};
    IDataObject* data = nullptr;
    ASSERT_EQ(PwgCreateFileListDataObject(paths, 2, &data), S_OK);
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    ASSERT_EQ(data->GetData(&format, &medium), S_OK);
    HDROP drop = medium.hGlobal;
    EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0), 2u);
    EXPECT_EQ(DragQueryFileW(drop, 1, nullptr, 0), std::char_traits<char16_t>::length(paths[1]));
    char16_t buffer[64];
    ASSERT_EQ(DragQueryFileW(drop, 1, buffer, 64), std::char_traits<char16_t>::length(paths[1]));
    EXPECT_EQ(std::u16string(buffer), paths[1]);
    // Room for 4 characters means 3 of the path and a NUL; the return value counts without the
    // NUL.
    ASSERT_EQ(DragQueryFileW(drop, 0, buffer, 4), 3u);
    EXPECT_EQ(std::u16string(buffer), u"/a/");
    EXPECT_EQ(DragQueryFileW(drop, 2, buffer, 64), 0u);
    ReleaseStgMedium(&medium);
    // The handle was copied before the release, so it can show that the block is gone.
    EXPECT_EQ(GlobalLock(drop), nullptr) << "released";

    format.cfFormat = 1;
    EXPECT_EQ(data->GetData(&format, &medium), DV_E_FORMATETC);
    EXPECT_EQ(data->Release(), 0u);
}

TEST(DropList, AListRunningPastItsBlockEndsThere) {
    const size_t size = sizeof(DROPFILES) + 6 * sizeof(char16_t);
    HGLOBAL block = GlobalAlloc(GHND, size);
    auto* header = static_cast<DROPFILES*>(GlobalLock(block));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = TRUE;
    const char16_t text[] = {u'a', 0, u'b', u'c', u'd', u'e'}; // the second path never ends
    std::memcpy(reinterpret_cast<uint8_t*>(header) + sizeof(DROPFILES), text, sizeof text);
    EXPECT_EQ(DragQueryFileW(block, 0xFFFFFFFFu, nullptr, 0), 1u);
    EXPECT_EQ(DragQueryFileW(block, 1, nullptr, 0), 0u);
    // The list now starts 2 bytes past the block's end, so no path may be read.
    header->pFiles = static_cast<DWORD>(size + 2);
    EXPECT_EQ(DragQueryFileW(block, 0xFFFFFFFFu, nullptr, 0), 0u);
    EXPECT_EQ(GlobalFree(block), nullptr);
}

} // namespace
