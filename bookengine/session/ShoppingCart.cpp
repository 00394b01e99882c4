/*
 * Keeps a list of titles with identifiers and turns it into an XML file. The cart is made by the
 * usage log through a maker function installed here, so that the log can create one without
 * knowing this class. Titles and identifiers sit in two parallel lists matched by index. Saving
 * builds the whole text in memory first, then writes it to a temporary file and moves that over
 * the target.
 */
#include "bookengine/session/ShoppingCart.h"

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/Win32File.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/session/BookWindow.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderHost.h"

#include <new>
#include <string>

namespace {

UsageLogCart* makeShoppingCart(const WideString& name) {
    return new (std::nothrow) ShoppingCart(name);
}

// The text with ", &, < and > written as entities.
bool appendEscaped(std::u16string& out, const WideString& text) {
    EncodedString escaped;
    if (text.isEmpty())
        return true;
    if (!text.xmlEscape(escaped) || !escaped.toUtf16())
        return false;
    // The converted length is in bytes and a UTF-16 unit takes two, so 12 bytes append 6 units.
    out.append(reinterpret_cast<const char16_t*>(escaped.data()), escaped.length() / 2);
    return true;
}

// Writes the units little-endian; false unless every byte was written.
bool writeUnits(Win32File& file, const std::u16string& units) {
    std::string bytes;
    bytes.reserve(units.size() * 2);
    // Splitting each unit by hand fixes the byte order whatever the machine: the mark 0xFEFF
    // becomes FF FE, and "<" becomes 3C 00.
    for (char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    const auto size = static_cast<uint32_t>(bytes.size());
    return file.write(bytes.data(), size) == size;
}

} // namespace

ShoppingCart::ShoppingCart(const WideString& name) {
    m_name.assign(name);
    m_name.detach();
}

ShoppingCart* ShoppingCart::of(UsageLog* log, const WideString& name) {
    if (!log)
        return nullptr;
    // The maker has to be in place before the lookup, which may create the cart. The cast below
    // relies on the log's cart having come from that maker.
    install(*log);
    return static_cast<ShoppingCart*>(log->cartNamed(name));
}

void ShoppingCart::install(UsageLog& log) {
    log.setCartMaker(makeShoppingCart);
}

bool isInteractionsCart(const WideString& name) {
    return name.compare(WideString(ShoppingCart::kInteractions)) == 0;
}

bool ShoppingCart::isInteractions() const {
    return isInteractionsCart(m_name);
}

bool ShoppingCart::addItem(const WideString& title, const WideString& identifier) {
    return setNamedText(m_items, title, identifier);
}

bool ShoppingCart::removeItem(uint32_t index) {
    return removeNamedText(m_items, index);
}

bool ShoppingCart::clear() {
    if (m_items.names.count() == 0)
        return false;
    // Both lists must be emptied together, since an item's title and identifier share one index.
    m_items.names.freeBlocks();
    m_items.values.freeBlocks();
    return true;
}

// An item titled "A & B" with the identifier 7 becomes the row <item id="7">A &amp; B</item>. When
// escaping fails, out is left holding the rows built so far, so it is usable only on true.
bool ShoppingCart::fileText(std::u16string& out) const {
    out.clear();
    out += u'\xFEFF';
    out += u"<?xml version=\"1.0\" ?>\r\n<cart name=\"";
    if (!appendEscaped(out, m_name))
        return false;
    out += u"\">\r\n";
    for (uint32_t i = 0; i < m_items.names.count(); ++i) {
        const WideString& identifier = m_items.values.at(i);
        if (identifier.isEmpty()) {
            out += u"<item>";
        } else {
            out += u"<item id=\"";
            if (!appendEscaped(out, identifier))
                return false;
            out += u"\">";
        }
        if (!appendEscaped(out, m_items.names.at(i)))
            return false;
        out += u"</item>\r\n";
    }
    out += u"</cart>";
    return true;
}

bool ShoppingCart::writeFile(const WideString& path) const {
    std::u16string text;
    EncodedString encoded;
    EncodedString target;
    if (path.isEmpty() || !fileText(text) || !path.toEncodedString(encoded) ||
        !toPlatformPath(encoded, target))
        return false;
    std::u16string temporaryPath(target.wideText());
    temporaryPath += u".tmp";
    const EncodedString temporary(temporaryPath.c_str());
    Win32File file;
    if (!file.open(temporary, kOpenWrite | kOpenCreateAlways))
        return false;
    // The head, each item row and the end are written and checked in turn.
    bool ok = true;
    // Each piece runs through its line break, both characters included. The closing tag has no
    // break after it, so the last piece ends at the end of the text.
    size_t from = 0;
    while (ok && from < text.size()) {
        size_t end = text.find(u"\r\n", from);
        end = end == std::u16string::npos ? text.size() : end + 2;
        ok = writeUnits(file, text.substr(from, end - from));
        from = end;
    }
    // Flushing comes before the move so that a late write error still keeps the earlier file. The
    // file is closed either way, because Windows refuses to move or delete one that is open
    // without delete sharing.
    ok = ok && file.flush();
    file.close();
    if (ok)
        ok =
            ::MoveFileExW(temporaryPath.c_str(), target.wideText(), MOVEFILE_REPLACE_EXISTING) != 0;
    // This also covers a failed move, after which the temporary file would otherwise stay behind.
    if (!ok)
        ::DeleteFileW(temporaryPath.c_str());
    return ok;
}

void attachUsageLog(ReaderApp& app, UsageLog* log) {
    // A null log needs no maker but is still handed on below, which is how the sources and hosts
    // let go of the old one.
    if (log)
        ShoppingCart::install(*log);
    if (app.sources())
        app.sources()->usageLog = log;
    for (const std::unique_ptr<BookWindow>& window : app.windows())
        if (window && window->host())
            window->host()->setUsageLog(log);
}
