#pragma once
// The display settings a view is opened with: mode, margins, font, colours,
// size and columns, the engine's default values, their validation, and the
// yes/no capability queries every view answers. Interfaces are virtual
// bases; the deleting destructor is the last virtual operation of each.

#include "bookengine/reader/ReaderTypes.h"

#include <cstdint>

class IColor {
public:
    virtual uint8_t red() = 0;   // 0
    virtual uint8_t green() = 0; // 1
    virtual uint8_t blue() = 0;  // 2
    virtual ~IColor() = default; // 3
};

class Color : public virtual IColor {
public:
    Color() = default;
    Color(uint8_t r, uint8_t g, uint8_t b) : m_red(r), m_green(g), m_blue(b) {}

    uint8_t red() override { return m_red; }
    uint8_t green() override { return m_green; }
    uint8_t blue() override { return m_blue; }

    void set(uint8_t r, uint8_t g, uint8_t b) {
        m_red = r;
        m_green = g;
        m_blue = b;
    }
    // Red, green and blue of the two are equal.
    static bool equals(IColor& a, IColor& b);

private:
    uint8_t m_red = 0;
    uint8_t m_green = 0;
    uint8_t m_blue = 0;
    [[maybe_unused]] uint8_t m_spare = 0; // keeps the four-byte layout of the colour value
};

class IViewSettings {
public:
    virtual int32_t mode() = 0;                   // 0: 0 to 3
    virtual int32_t horizontalMargin() = 0;       // 1: pixels on each side
    virtual int32_t verticalMargin() = 0;         // 2: pixels at top and bottom
    virtual int32_t layoutValue0() = 0;           // 3
    virtual float fontSize() = 0;                 // 4
    virtual const char16_t* fontName() = 0;       // 5: never null in ViewSettings
    virtual const char16_t* secondFontName() = 0; // 6
    virtual IColor& firstColor() = 0;             // 7
    virtual IColor& secondColor() = 0;            // 8
    virtual IColor& thirdColor() = 0;             // 9
    virtual int32_t width() = 0;                  // 10
    virtual int32_t height() = 0;                 // 11
    virtual int32_t columnCount() = 0;            // 12: 1 to 255
    virtual int32_t columnGap() = 0;              // 13
    virtual int32_t layoutValueA1() = 0;          // 14
    virtual int32_t layoutValueA2() = 0;          // 15
    virtual int32_t layoutValueB1() = 0;          // 16
    virtual int32_t layoutValueB2() = 0;          // 17
    virtual ~IViewSettings() = default;           // 18
};

// The settings as a plain value with the engine's defaults: mode 3, no
// margins, font size 20, no typeface names, black, white and a dark red,
// 400 x 600 pixels in one column.
class ViewSettings : public virtual IViewSettings {
public:
    ViewSettings() = default;
    ~ViewSettings() override = default;
    ViewSettings(const ViewSettings& other) : IViewSettings() {
        assign(const_cast<ViewSettings&>(other));
    }
    ViewSettings& operator=(const ViewSettings& other) {
        assign(const_cast<ViewSettings&>(other));
        return *this;
    }

    // Copies every setting of any settings object through its getters; a
    // null typeface name becomes the empty text. Self-assignment does
    // nothing.
    void assign(IViewSettings& source);

    int32_t mode() override { return m_mode; }
    int32_t horizontalMargin() override { return m_horizontalMargin; }
    int32_t verticalMargin() override { return m_verticalMargin; }
    int32_t layoutValue0() override { return m_layoutValue0; }
    float fontSize() override { return m_fontSize; }
    const char16_t* fontName() override;
    const char16_t* secondFontName() override;
    IColor& firstColor() override { return m_firstColor; }
    IColor& secondColor() override { return m_secondColor; }
    IColor& thirdColor() override { return m_thirdColor; }
    int32_t width() override { return m_width; }
    int32_t height() override { return m_height; }
    int32_t columnCount() override { return m_columnCount; }
    int32_t columnGap() override { return m_columnGap; }
    int32_t layoutValueA1() override { return m_layoutValueA1; }
    int32_t layoutValueA2() override { return m_layoutValueA2; }
    int32_t layoutValueB1() override { return m_layoutValueB1; }
    int32_t layoutValueB2() override { return m_layoutValueB2; }

    // Setters for whoever builds settings (tests, the views' callers).
    void setMode(int32_t v) { m_mode = v; }
    void setHorizontalMargin(int32_t v) { m_horizontalMargin = v; }
    void setVerticalMargin(int32_t v) { m_verticalMargin = v; }
    void setLayoutValue0(int32_t v) { m_layoutValue0 = v; }
    void setFontSize(float v) { m_fontSize = v; }
    void setFontName(const char16_t* name);
    void setSecondFontName(const char16_t* name);
    Color& firstColorValue() { return m_firstColor; }
    Color& secondColorValue() { return m_secondColor; }
    Color& thirdColorValue() { return m_thirdColor; }
    void setWidth(int32_t v) { m_width = v; }
    void setHeight(int32_t v) { m_height = v; }
    void setColumnCount(int32_t v) { m_columnCount = v; }
    void setColumnGap(int32_t v) { m_columnGap = v; }
    void setLayoutValueA1(int32_t v) { m_layoutValueA1 = v; }
    void setLayoutValueA2(int32_t v) { m_layoutValueA2 = v; }
    void setLayoutValueB1(int32_t v) { m_layoutValueB1 = v; }
    void setLayoutValueB2(int32_t v) { m_layoutValueB2 = v; }

private:
    int32_t m_mode = 3;
    int32_t m_horizontalMargin = 0;
    int32_t m_verticalMargin = 0;
    int32_t m_layoutValue0 = 0;
    float m_fontSize = 20.0f;
    WideCString m_fontName;
    WideCString m_secondFontName;
    Color m_firstColor{0, 0, 0};
    Color m_secondColor{255, 255, 255};
    Color m_thirdColor{51, 17, 17};
    int32_t m_width = 400;
    int32_t m_height = 600;
    int32_t m_columnCount = 1;
    int32_t m_columnGap = 0;
    int32_t m_layoutValueA1 = 0;
    int32_t m_layoutValueA2 = 0;
    int32_t m_layoutValueB1 = 0;
    int32_t m_layoutValueB2 = 0;
};

// Every rule is evaluated; true, with "Settings:OK;" appended to the message,
// when all hold. On failure the message is left as it was. The size rules
// are computed in 64 bits so no margin, gap or column count can wrap into a
// valid-looking size.
bool checkViewSettings(IViewSettings& settings, WideCString& message);
bool isValidViewSettings(IViewSettings& settings);

class IFormatCapabilities {
public:
    virtual bool capability1() = 0;           // 0
    virtual bool capability2() = 0;           // 1
    virtual bool capability3() = 0;           // 2
    virtual bool capability4() = 0;           // 3
    virtual bool capability5() = 0;           // 4
    virtual ~IFormatCapabilities() = default; // 5
};

// Answers the same to all five queries (true for VELA views, false for
// Beryl views).
class FormatCapabilities : public virtual IFormatCapabilities {
public:
    explicit FormatCapabilities(bool answer) : m_answer(answer) {}
    bool capability1() override { return m_answer; }
    bool capability2() override { return m_answer; }
    bool capability3() override { return m_answer; }
    bool capability4() override { return m_answer; }
    bool capability5() override { return m_answer; }

private:
    bool m_answer;
};
