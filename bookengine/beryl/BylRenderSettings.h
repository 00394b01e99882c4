#pragma once
// What every column layout of one viewer reads while laying out and drawing:
// the render width that screen sizes are divided by, the alignment that
// replaces justify, link marking, the right-band limit, the highlighted
// items and the built-in icons.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace BylReader {

struct Img;
class Image;

class RenderSettings {
public:
    RenderSettings();

    // Inserts false when absent.
    bool& highlight(int32_t id);
    // The named icon as a picture item of the given identifier, scaled by
    // scale / width; null (with a warning) for an unknown name.
    std::shared_ptr<Image> icon(const std::string& name, int32_t scale, int32_t id = 0) const;
    // value * factor / width; 0 while the width is not positive.
    int32_t scale(int32_t value, int32_t factor) const;

    int32_t getWidth() const { return width; }
    int32_t getHeight() const { return height; }
    void setSize(int32_t w, int32_t h) {
        width = w;
        height = h;
    }
    int32_t getMode() const { return mode; }
    void setMode(int32_t m) { mode = m; }
    // The alignment for a reader's view mode: 0 right, 1 center, 2 left,
    // anything else justify.
    static int32_t modeForViewMode(int32_t viewMode);

    // The process-wide count of icons made so far.
    static int32_t iconCounter();

    std::map<int32_t, bool> highlights;
    bool modeEnabled = true;
    int32_t mode = 3;
    int32_t width = 1;
    int32_t height = 1;
    bool limitPadding = true;
    bool reservedFlag = false;
    bool markLinks = true;
    std::map<std::string, std::shared_ptr<Img>> icons;
};

} // namespace BylReader
