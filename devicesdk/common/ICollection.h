#pragma once

namespace TarvelDevice {
namespace Common {

// A receiver of values produced while something is parsed. Implementations decide
// what to keep; each call hands over the receiver's own copy of the value.
template <class T> class ICollection {
public:
    virtual ~ICollection() {}
    virtual bool add(T value) = 0;
    virtual bool remove(T value) = 0;
    virtual void clear() = 0;

    // The interface holds no state, so copying copies nothing.
    ICollection(const ICollection&) {}
    ICollection& operator=(const ICollection&) { return *this; }

protected:
    ICollection() {}
};

} // namespace Common
} // namespace TarvelDevice
