#pragma once
// The reader application's shopping cart: a named list of items, each a
// title with an optional identifier, in the order they were added. It
// lives in the application's usage log and is made on the first cart
// operation under the name that operation gives. The cart named
// "interactions" can be submitted: its result document lists the
// interactions a dictionary knows between its items.
//
// The cart file is UTF-16 (little-endian, with a byte order mark) XML: a
// "cart" element named after the cart holding one "item" per item, its
// identifier as the "id" attribute when it has one; names, identifiers and
// titles are written XML-escaped.

#include <cstdint>
#include <string>

#include "bookengine/base/WideString.h"
#include "bookengine/layout/UsageLog.h"
#include "bookengine/script/ScriptHostObject.h"

class ReaderApp;

class ShoppingCart : public UsageLogCart {
public:
    // The name of the cart that can be submitted.
    static constexpr char16_t kInteractions[] = u"interactions";

    explicit ShoppingCart(const WideString& name);
    ~ShoppingCart() override = default;
    ShoppingCart(const ShoppingCart&) = delete;
    ShoppingCart& operator=(const ShoppingCart&) = delete;

    // The cart of the log, made with the name when it has none yet; null
    // without a log (or memory).
    static ShoppingCart* of(UsageLog* log, const WideString& name);
    // Lets the log make its cart when a lower layer asks for it first.
    static void install(UsageLog& log);

    const WideString& cartName() const override { return m_name; }
    const TypedSegmentedArray<WideString>& itemTitles() const override { return m_items.names; }
    const NamedTextList& items() const { return m_items; }
    uint32_t itemCount() const { return m_items.names.count(); }
    bool isInteractions() const;

    // A title already there keeps its place and takes the identifier (an
    // empty one too). False when a non-empty identifier filled an empty
    // one, or when memory runs out.
    bool addItem(const WideString& title, const WideString& identifier);
    // False for an index past the last item.
    bool removeItem(uint32_t index);
    // Empties the cart (its name stays); false when it was empty.
    bool clear();

    // Writes the cart file at path through a temporary file beside it that
    // replaces it at the end; false (the temporary file removed, an earlier
    // file kept) when any write fails.
    bool writeFile(const WideString& path) const;
    // The file's text.
    bool fileText(std::u16string& out) const;

private:
    WideString m_name;
    NamedTextList m_items;
};

// The cart name is "interactions" (exactly).
bool isInteractionsCart(const WideString& name);

// Gives the application's usage log (the embedding's; null takes it away)
// to its source manager and to every window's host, and lets the log make
// its cart.
void attachUsageLog(ReaderApp& app, UsageLog* log);
