#pragma once
// The actions behind a page's active areas: links, popups, pictures, zoom
// and the go-back area. Each has a menu label and a description for the
// host, a name and text parameters.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace BylReader {

class Container;
class Image;
class Viewer;

struct ActionInfo {
    std::string name;
    std::map<std::string, std::string> params;
};

class Callback {
public:
    Callback() : label("==UNSET CALLBACK LABEL==") {}
    Callback(const Callback&) = delete;
    Callback& operator=(const Callback&) = delete;
    virtual ~Callback();

    // Carries the action out on the viewer. Empty when the viewer did it
    // all; otherwise an address the caller must follow itself.
    virtual std::string perform(Viewer& viewer) = 0;
    // The base describes an action without a name or parameters.
    virtual ActionInfo describe() const;

    std::string label;
};

class ShowPopupCallback : public Callback {
public:
    explicit ShowPopupCallback(const std::string& text) { label = text; }
    std::string perform(Viewer& viewer) override;
    ActionInfo describe() const override;
    // The footnote id a region of this popup carries: pageId * 2^32 + rowId.
    // The page in the high word and the row in the low word, as the
    // footnote views read an identifier back.
    int64_t regionValue() const {
        return static_cast<int64_t>((uint64_t{static_cast<uint32_t>(pageId)} << 32) |
                                    static_cast<uint32_t>(rowId));
    }

    std::vector<std::shared_ptr<Container>> items;
    int32_t pageId = 0;
    int32_t rowId = 0;
};

class ImageCallback : public Callback {
public:
    explicit ImageCallback(Image* drawable) : image(drawable) { label = "Image"; }
    std::string perform(Viewer& viewer) override;
    ActionInfo describe() const override;

    // Not owned; may be null.
    Image* image;
};

class FollowLinkCallback : public Callback {
public:
    // An address; an empty label becomes "Go to " and the address.
    FollowLinkCallback(const std::string& address, const std::string& text);
    // A place in the book; an empty label becomes "Go To Link".
    FollowLinkCallback(int32_t targetPage, int32_t targetId, const std::string& text,
                       int32_t isDirect);
    // An address is handed back untouched; a place in the book is gone to,
    // the old position kept for going back and the target marked.
    std::string perform(Viewer& viewer) override;
    ActionInfo describe() const override;

    // -1 = none.
    int32_t page = -1;
    int32_t id = -1;
    std::string href;
    // Non-zero: followed at once; zero: offered in a menu.
    int32_t direct = 1;
};

class GoBackCallback : public Callback {
public:
    GoBackCallback() { label = "Go Back"; }
    // Closes an overlay, else pops the go-back stack.
    std::string perform(Viewer& viewer) override;
};

class FullScreenCallback : public Callback {
public:
    explicit FullScreenCallback(std::shared_ptr<Container> zoomed) : item(std::move(zoomed)) {
        label = "Zoom";
    }
    std::string perform(Viewer& viewer) override;
    ActionInfo describe() const override;

    std::shared_ptr<Container> item;
};

} // namespace BylReader
