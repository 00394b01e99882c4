/*
 * Wires a context to its value store and detaches it again on destruction.
 */
#include "bookengine/script/ScriptContext.h"

ScriptContext::ScriptContext(ScriptValueStore* store)
    : m_values(store), m_frames(store), m_scopeOwner(store) {
    m_global.bind(&m_timers, nullptr);
}

ScriptContext::~ScriptContext() {
    m_scopeOwner.clear();
    m_frames.clear();
    if (m_values) {
        m_values->release(m_thisValue);
        // Both objects are members, so references must go before their storage does.
        m_values->replaceObject(nullptr, &m_math);
        m_values->replaceObject(nullptr, &m_global);
    }
}
