#pragma once
// Destruction deferred to the end of the outermost dispatch.
//
// Window events, listener dispatches and refresh batches call out into code
// that may ask for the very object delivering the call to go away: a page
// script closes its own window, a popup hides itself from its own release,
// a client deletes the application while a page turn is drawing. Instead of
// deleting at once and having every caller poll for its own survival, such
// an object is handed to destroyWhenIdle, which deletes it when the
// outermost DispatchScope of the thread closes, after every frame that may
// still use it has returned.
//
//   void Window::pointerUpAt(const Point& point) {
//       DispatchScope scope;   // the window outlives this call
//       ...                    // a handler may destroyWhenIdle(this)
//   }
//
// Rules:
// - With no scope open, destroyWhenIdle deletes at once.
// - Otherwise the object is queued and deleted when the outermost scope
//   closes, in request order. A destructor run by that flush may ask for
//   more: those are queued and run in the same flush, and a scope opened
//   and closed inside a destructor does not start a flush of its own.
// - An object is never queued twice: a second request while it waits, or
//   one from its own destructor, is ignored. Once handed over, the object
//   belongs to the queue: nobody else deletes it.
// - pendingDestruction tells whether an object waits, so that a closing
//   window can ignore the events still delivered to it.
// Everything is per thread; the engine runs on the one thread of its
// window messages.

#include <memory>
#include <type_traits>

class DispatchScope {
public:
    DispatchScope();
    // Closing the outermost scope deletes what waits, in request order.
    ~DispatchScope();
    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;

    // Whether a scope is open on this thread, or its queue is being run:
    // destruction asked for now is deferred.
    static bool isOpen();
    // The number of scopes open on this thread.
    static int depth();
};

namespace dispatch_detail {

using Destroy = void (*)(void*);

// Deletes at once or queues (object, destroy) under key, the address of the
// most derived object, ignoring a key that waits already.
void destroyWhenIdle(const void* key, void* object, Destroy destroy);
bool pendingDestruction(const void* key);

// The address that identifies the object, whichever base it is seen as.
template <class T> const void* keyOf(const T* object) {
    if constexpr (std::is_polymorphic_v<T>)
        return dynamic_cast<const void*>(object);
    else
        return object;
}

} // namespace dispatch_detail

// What deletes a deferred object; a class whose destructor is not public
// makes it a friend.
struct DispatchDeleter {
    template <class T> static void destroy(void* object) { delete static_cast<T*>(object); }
};

// Deletes the object now when no dispatch is running, otherwise when the
// outermost one ends. Null does nothing.
template <class T> void destroyWhenIdle(T* object) {
    static_assert(sizeof(T) > 0, "destroyWhenIdle needs the complete type");
    if (!object)
        return;
    dispatch_detail::destroyWhenIdle(dispatch_detail::keyOf(object), object,
                                     &DispatchDeleter::destroy<T>);
}

// The same for a sole owner, which gives the object up.
template <class T> void destroyWhenIdle(std::unique_ptr<T> object) {
    destroyWhenIdle(object.release());
}

// Whether the object waits for the end of the dispatch to be deleted.
template <class T> bool pendingDestruction(const T* object) {
    return object && dispatch_detail::pendingDestruction(dispatch_detail::keyOf(object));
}
