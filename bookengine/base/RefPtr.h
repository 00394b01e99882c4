#pragma once
// An intrusive counted pointer: T keeps its own count and offers addRef()
// and release(), release() destroying the object at its last reference.
//
// The engine's one convention: a counted object made with new starts with
// one reference, its maker's, and so does one handed out by a function that
// makes or opens it. A RefPtr takes such a reference over with adoptRef:
//
//   RefPtr<BookImage> image = adoptRef(new (std::nothrow) BookImage);
//   RefPtr<ContentSource> source = adoptRef(manager.open(url, 0, nullptr, nullptr));
//
// RefPtr<T>(object) and assign(object) add a reference of their own, for an
// object that someone else holds already; given a new object they would
// keep it alive for ever.

#include <type_traits>
#include <utility>

template <class T> class RefPtr {
public:
    RefPtr() = default;
    // Holds object with a new reference (see above: never a new object).
    explicit RefPtr(T* object) { assign(object); }
    RefPtr(const RefPtr& other) { assign(other.m_object); }
    RefPtr(RefPtr&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    // Takes the reference of a holder of a derived class over.
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    RefPtr(RefPtr<U>&& other) noexcept : m_object(other.take()) {}
    ~RefPtr() { release(); }

    RefPtr& operator=(const RefPtr& other) {
        assign(other.m_object);
        return *this;
    }
    RefPtr& operator=(RefPtr&& other) noexcept {
        if (this != &other) {
            T* old = m_object;
            m_object = other.m_object;
            other.m_object = nullptr;
            if (old)
                old->release();
        }
        return *this;
    }

    // Holds object with a new reference, added before the old one is
    // released, so that assigning what is already held is safe.
    void assign(T* object) {
        if (object)
            object->addRef();
        T* old = m_object;
        m_object = object;
        if (old)
            old->release();
    }
    // Takes over a reference the caller already holds.
    void adopt(T* object) {
        T* old = m_object;
        m_object = object;
        if (old)
            old->release();
    }
    // Gives the held reference to the caller.
    T* take() { return std::exchange(m_object, nullptr); }
    // Drops the held reference, if any.
    void release() {
        T* old = std::exchange(m_object, nullptr);
        if (old)
            old->release();
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    bool operator==(const T* object) const { return m_object == object; }
    bool operator!=(const T* object) const { return m_object != object; }

private:
    T* m_object = nullptr;
};

// Holds the reference the caller has of object (a new object's, or one a
// function handed out), adding none; null holds nothing.
template <class T> RefPtr<T> adoptRef(T* object) {
    RefPtr<T> held;
    held.adopt(object);
    return held;
}
