#pragma once

#include "devicesdk/common/ICollection.h"

namespace TarvelDevice {
namespace Common {

// A collection that accepts every value and keeps none.
template <class T> class NullCollection : public virtual ICollection<T> {
public:
    NullCollection() {}
    ~NullCollection() override {}

    bool add(T) override { return true; }
    bool remove(T) override { return true; }
    void clear() override {}

    // The process-wide instance, used where a caller gives no collection. It is never
    // destroyed, so it stays usable from other static destructors too.
    static NullCollection& instance() {
        static NullCollection* const s_instance = new NullCollection();
        return *s_instance;
    }
};

} // namespace Common
} // namespace TarvelDevice
