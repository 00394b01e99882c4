#pragma once
// The shopping cart commands of a reader host. Each takes the cart of the
// host's usage log, made under the given name when there is none yet; each
// answers false, changing nothing, when the host has no usage log.

#include "bookengine/base/WideString.h"

#include <cstdint>

class ReaderHost;

class ReaderHostCart {
public:
    explicit ReaderHostCart(ReaderHost& host) : m_host(host) {}
    ReaderHostCart(const ReaderHostCart&) = delete;
    ReaderHostCart& operator=(const ReaderHostCart&) = delete;

    // Adds the item (a title already there takes the identifier) and shows
    // message 5141 for the "interactions" cart, 5140 for another; false when
    // a non-empty identifier filled an empty one (no message).
    bool addCartItem(const WideString& cartName, const WideString& title,
                     const WideString& identifier);
    // Removes the item and reopens the page shown; false for an index out
    // of range.
    bool removeCartItem(const WideString& cartName, int32_t index);
    // Empties the cart, reopening the page shown when it had items.
    bool clearCart(const WideString& cartName);
    // The "interactions" cart only: shows its interactions, the title going
    // percent-encoded into the cart document's address.
    bool submitCart(const WideString& cartName, const WideString& title);
    // Writes the cart file to the path the host's save hook (cartFilePath)
    // gives; the path passed in is only offered to it. False when the hook
    // refuses or the write fails.
    bool writeCartFile(const WideString& cartName, const WideString& suggestedPath);

private:
    ReaderHost& m_host; // the owner
};
