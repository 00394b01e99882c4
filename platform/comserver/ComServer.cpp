/*
 * Finds the file a module was loaded from and keeps its full path, from which the folder is cut on
 * request.
 */
#include "platform/comserver/ComServer.h"
#include "platform/base/WideText.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>

namespace pwg::com {

void ComModule::attach(HINSTANCE instance) {
    m_instance = instance;
    Dl_info info{};
    if (instance && dladdr(instance, &info) && info.dli_fname) {
        char resolved[PATH_MAX];
        // When realpath cannot resolve the name, the loader's own name is kept.
        const char* path = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
        m_path = fromUtf8(path);
    }
}

std::u16string ComModule::moduleFolder() const {
    const auto slash = m_path.rfind(u'/');
    return slash == std::u16string::npos ? std::u16string() : m_path.substr(0, slash);
}

} // namespace pwg::com
