#pragma once
// A base for objects that keep their own reference count, as RefPtr holds
// them: the count starts at 1 (the creator's reference) and release()
// destroys the object at its last reference.

#include <cstdint>

class RefCounted {
public:
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    void addRef() { ++m_references; }
    // Drops one reference; the last one destroys the object.
    void release() {
        if (--m_references == 0)
            delete this;
    }
    int32_t references() const { return m_references; }

protected:
    RefCounted() = default;
    virtual ~RefCounted() = default;

private:
    int32_t m_references = 1;
};
