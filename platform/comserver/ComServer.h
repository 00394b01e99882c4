#pragma once
// An in-process server's module, reference-counted objects and their class
// factory.
//
// The module counts locks: every live object and every class factory holds
// one, and LockServer adds more; the server may be unloaded when the count
// is 0. Counts change atomically, as objects of one module may live on
// several threads.

#include "platform/base/Module.h"
#include "platform/com/ComBase.h"

#include <atomic>
#include <new>
#include <string>
#include <utility>

namespace pwg::com {

class ComModule {
public:
    // Records the module's instance handle and full path (at load).
    void attach(HINSTANCE instance);
    HINSTANCE instance() const { return m_instance; }
    // Full path of the module's file; empty before attach.
    const std::u16string& modulePath() const { return m_path; }
    // Folder of the module's file, without the trailing "/".
    std::u16string moduleFolder() const;

    LONG lock() { return ++m_locks; }
    LONG unlock() { return --m_locks; }
    LONG lockCount() const { return m_locks.load(); }
    HRESULT canUnloadNow() const { return m_locks.load() == 0 ? S_OK : S_FALSE; }

private:
    std::atomic<LONG> m_locks{0};
    HINSTANCE m_instance = nullptr;
    std::u16string m_path;
};

// A reference-counted object: Base supplies the interfaces (its interfaceFor
// answers the pointer for an identifier, or null) and its other work, this
// class the reference count and one lock of the module for the object's
// life. Base's destructor is virtual; the object is destroyed only by its
// last Release. Objects do not aggregate.
template <class Base> class ComObject final : public Base {
public:
    // Arguments after the module go to Base's constructor.
    template <class... Args>
    explicit ComObject(ComModule& module, Args&&... args)
        : Base(std::forward<Args>(args)...), m_module(module) {
        m_module.lock();
    }
    ~ComObject() override { m_module.unlock(); }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) {
            return E_POINTER;
        }
        *object = Base::interfaceFor(iid);
        if (!*object) {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
        const ULONG left = --m_references;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    // A new object asked for one of its interfaces; the object is gone again
    // when it does not answer it.
    template <class... Args>
    static HRESULT create(ComModule& module, IUnknown* outer, REFIID iid, void** object,
                          Args&&... args) {
        if (!object) {
            return E_POINTER;
        }
        *object = nullptr;
        if (outer) {
            return CLASS_E_NOAGGREGATION;
        }
        ComObject* created = nullptr;
        try {
            created = new ComObject(module, std::forward<Args>(args)...);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        created->AddRef();
        const HRESULT result = created->QueryInterface(iid, object);
        created->Release(); // destroys the object when the query failed
        return result;
    }

private:
    ComModule& m_module;
    std::atomic<ULONG> m_references{0};
};

// The class factory of Object: itself a ComObject, so it holds one module
// lock while it lives, as every object does.
template <class Object> class ClassFactory : public IClassFactory {
public:
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        return ComObject<Object>::create(m_module, outer, iid, object);
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock) {
            m_module.lock();
        } else {
            m_module.unlock();
        }
        return S_OK;
    }

    // The factory, asked for an interface (what DllGetClassObject answers).
    static HRESULT create(ComModule& module, REFIID iid, void** object) {
        return ComObject<ClassFactory>::create(module, nullptr, iid, object, module);
    }

protected:
    explicit ClassFactory(ComModule& module) : m_module(module) {}
    virtual ~ClassFactory() = default;
    void* interfaceFor(REFIID iid) {
        return iid == IID_IUnknown || iid == IID_IClassFactory ? static_cast<IClassFactory*>(this)
                                                               : nullptr;
    }

private:
    ComModule& m_module;
};

} // namespace pwg::com
