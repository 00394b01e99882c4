/*
 * Carries out the reader's cart commands: adding, removing and clearing items, submitting, and
 * writing a cart to a file. The methods look the cart up by name through ShoppingCart::of with the
 * host's usage log and return false if there is none. Changes to a cart's contents are followed by
 * a message or a reload of the document.
 */
#include "bookengine/session/ReaderHostCart.h"

#include "bookengine/base/RefPtr.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/session/ShoppingCart.h"

namespace {

constexpr int32_t kCartMessageKind = 5017;
constexpr int32_t kInteractionsAdded = 5141;
constexpr int32_t kItemAdded = 5140;
// The title is appended directly after "title=", so that parameter must stay last.
constexpr char16_t kSubmitAddress[] = u"oeb:cart?name=interactions&action=submit&title=";

} // namespace

bool ReaderHostCart::addCartItem(const WideString& cartName, const WideString& title,
                                 const WideString& identifier) {
    ShoppingCart* cart = ShoppingCart::of(m_host.usageLog(), cartName);
    if (!cart || !cart->addItem(title, identifier))
        return false;
    m_host.showMessageById(kCartMessageKind,
                           cart->isInteractions() ? kInteractionsAdded : kItemAdded, 0);
    return true;
}

bool ReaderHostCart::removeCartItem(const WideString& cartName, int32_t index) {
    ShoppingCart* cart = ShoppingCart::of(m_host.usageLog(), cartName);
    // The sign is checked before the cast, which would turn -1 into 4294967295.
    if (!cart || index < 0 || !cart->removeItem(static_cast<uint32_t>(index)))
        return false;
    if (m_host.session())
        m_host.session()->reloadDocument();
    return true;
}

bool ReaderHostCart::clearCart(const WideString& cartName) {
    ShoppingCart* cart = ShoppingCart::of(m_host.usageLog(), cartName);
    if (!cart)
        return false;
    // The document is reloaded only if clear reports true; the method itself succeeds whenever the
    // cart exists.
    if (cart->clear() && m_host.session())
        m_host.session()->reloadDocument();
    return true;
}

bool ReaderHostCart::submitCart(const WideString& cartName, const WideString& title) {
    // Only an interactions cart can be submitted, and it must exist, though its items are not read
    // here.
    if (!isInteractionsCart(cartName) || !ShoppingCart::of(m_host.usageLog(), cartName) ||
        !m_host.session())
        return false;
    // The title is one parameter value: "&", "#", "$" or "?" in it must not
    // start another parameter or a fragment.
    WideString escaped;
    WideString address;
    if (!escaped.assign(title) || !escaped.urlEscape(true, true) ||
        !address.append(kSubmitAddress, sizeof kSubmitAddress / sizeof kSubmitAddress[0] - 1) ||
        !address.append(escaped))
        return false;
    NavigateStatus status;
    m_host.session()->navigate(address, true, status);
    // True means the navigation was requested; its status is not passed on.
    return true;
}

bool ReaderHostCart::writeCartFile(const WideString& cartName, const WideString& suggestedPath) {
    ShoppingCart* cart = ShoppingCart::of(m_host.usageLog(), cartName);
    WideString path;
    // An empty path counts as no file chosen, even when cartFilePath succeeds.
    if (!cart || !m_host.cartFilePath(cartName, suggestedPath, path) || path.isEmpty())
        return false;
    return cart->writeFile(path);
}
