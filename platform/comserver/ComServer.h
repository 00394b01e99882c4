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

// The object a class factory creates: Base supplies the interfaces (its
// interfaceFor answers the pointer for an identifier, or null) and this
// class the reference count and the module lock. Objects do not aggregate.
template <class Base> class ComObject final : public Base {
public:
    explicit ComObject(ComModule& module) : m_module(module) { m_module.lock(); }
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

    static HRESULT create(ComModule& module, IUnknown* outer, REFIID iid, void** object) {
        if (!object) {
            return E_POINTER;
        }
        *object = nullptr;
        if (outer) {
            return CLASS_E_NOAGGREGATION;
        }
        ComObject* created = nullptr;
        try {
            created = new ComObject(module);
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

template <class Object> class ClassFactory final : public IClassFactory {
public:
    explicit ClassFactory(ComModule& module) : m_module(module) { m_module.lock(); }
    ~ClassFactory() { m_module.unlock(); }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) {
            return E_POINTER;
        }
        if (iid == IID_IUnknown || iid == IID_IClassFactory) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
        const ULONG left = --m_references;
        if (left == 0) {
            delete this;
        }
        return left;
    }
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
        if (!object) {
            return E_POINTER;
        }
        *object = nullptr;
        ClassFactory* factory = new (std::nothrow) ClassFactory(module);
        if (!factory) {
            return E_OUTOFMEMORY;
        }
        factory->AddRef();
        const HRESULT result = factory->QueryInterface(iid, object);
        factory->Release();
        return result;
    }

private:
    ComModule& m_module;
    std::atomic<ULONG> m_references{0};
};

} // namespace pwg::com
