#pragma once
// A font folder of the test's own, holding generated fonts, with the font
// store pointed at it; and a screen of a known size.

#include "platform/gdi/Gdi.h"
#include "tests/fixtures/fonts/TestFontWriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

class FontFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A parameterized test's name ends in "/" and its parameter: one folder.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (c == '/')
                c = '-';
        dir = std::filesystem::temp_directory_path() /
              ("pwg-draw-" + std::to_string(::getpid()) + "-" + name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        PwgSetScreenSize(200, 120);
    }
    void TearDown() override {
        PwgSetFontDirectory(nullptr);
        std::filesystem::remove_all(dir);
    }
    void add(const std::string& file, const testfonts::FontSpec& spec) {
        ASSERT_TRUE(testfonts::writeFont((dir / file).string(), spec));
    }
    void use() { PwgSetFontDirectory(dir.string().c_str()); }
    // The box font alone, as "Times New Roman" so it is the default face.
    void useBoxFont() {
        add("box.ttf", testfonts::boxFont(u"Times New Roman"));
        use();
    }
    std::filesystem::path dir;
};
