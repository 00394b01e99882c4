/*
 * Turns the actions behind a page's active areas into viewer calls and into name-and-parameter
 * descriptions for the host. The describe methods read only the callback's own fields and the
 * picture or container it points at, while the perform methods act on the viewer, except for
 * pictures, which leave it alone. Only an address link can hand text back from perform.
 */
#include "bookengine/beryl/BylCallback.h"

#include "bookengine/beryl/BylBook.h"
#include "bookengine/beryl/BylPageModel.h"
#include "bookengine/beryl/BylViewer.h"

namespace BylReader {

Callback::~Callback() = default;

ActionInfo Callback::describe() const {
    return ActionInfo();
}

ActionInfo ShowPopupCallback::describe() const {
    ActionInfo info;
    info.name = "popup";
    info.params["pageId"] = std::to_string(pageId);
    info.params["rowId"] = std::to_string(rowId);
    return info;
}

ActionInfo ImageCallback::describe() const {
    ActionInfo info;
    info.name = "image";
    // Both the drawable and its img may be null; a missing one just leaves out its parameter.
    if (image) {
        info.params["id"] = std::to_string(image->id);
        if (image->img)
            info.params["imageId"] = std::to_string(image->img->index);
    }
    return info;
}

FollowLinkCallback::FollowLinkCallback(const std::string& address, const std::string& text)
    : href(address) {
    label = text.empty() ? "Go to " + address : text;
}

FollowLinkCallback::FollowLinkCallback(int32_t targetPage, int32_t targetId,
                                       const std::string& text, int32_t isDirect)
    : page(targetPage), id(targetId), direct(isDirect) {
    label = text.empty() ? std::string("Go To Link") : text;
}

ActionInfo FollowLinkCallback::describe() const {
    ActionInfo info;
    info.name = direct ? "direct" : "menu";
    if (!href.empty())
        info.params["href"] = href;
    // Page 0 and id 0 are reported, since only negative values mean none; perform is stricter and
    // jumps to an id only above 0.
    if (page >= 0)
        info.params["page"] = std::to_string(page);
    if (id >= 0)
        info.params["id"] = std::to_string(id);
    return info;
}

ActionInfo FullScreenCallback::describe() const {
    ActionInfo info;
    info.name = "zoom";
    if (item) {
        info.params["w"] = std::to_string(item->box.width);
        info.params["h"] = std::to_string(item->box.height);
        // A container is known by its node index on its page.
        info.params["rowId"] = std::to_string(item->row);
    }
    return info;
}

std::string ShowPopupCallback::perform(Viewer& viewer) {
    viewer.showPopup(items);
    return std::string();
}

std::string ImageCallback::perform(Viewer&) {
    return std::string();
}

std::string FollowLinkCallback::perform(Viewer& viewer) {
    if (page < 0)
        return href;
    // Has to come before goTo, so that the place being left is the one remembered.
    viewer.pushGoBack();
    viewer.goTo(page, 0);
    if (id > 0) {
        viewer.goToId(id);
        viewer.renderSettings().highlight(id) = true;
    }
    return std::string();
}

std::string GoBackCallback::perform(Viewer& viewer) {
    // An open overlay or popup uses up the action; going back in the book then takes another one.
    if (viewer.hasOverlay() || viewer.popupShown())
        viewer.closeOverlay();
    else
        viewer.popGoBack();
    return std::string();
}

std::string FullScreenCallback::perform(Viewer& viewer) {
    viewer.zoom(item, false);
    return std::string();
}

} // namespace BylReader
