/*
 * Opens a shared library from a list of candidate paths and looks up one symbol in it. Both
 * accessors go through the same once-flag, so whichever runs first does the loading and later
 * calls read the stored results. A failed attempt also uses up the flag and is not repeated.
 */
#include "app/services/ModuleLoader.h"

#include <cstdlib>
#include <utility>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <QDebug>
#include <QString>
#include <QStringList>

namespace PWG {

namespace {

// The folder of the running executable, empty when it cannot be read.
std::string executableFolder() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return std::string();
    }
    // readlink writes no terminator, so the string is built from the returned length.
    const std::string file(path, static_cast<size_t>(length));
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

QString lastLoaderError() {
    const char* error = dlerror();
    return error != nullptr ? QString::fromLocal8Bit(error) : QString();
}

} // namespace

std::vector<std::string> ModuleLoader::candidatesFrom(const char* pathVariable,
                                                      const char* fileName) {
    // A set variable gives a list of one, so a bad path there fails without falling back to the
    // search.
    const char* file = std::getenv(pathVariable);
    return file != nullptr && *file != '\0' ? std::vector<std::string>{file}
                                            : defaultCandidates(fileName);
}

std::vector<std::string> ModuleLoader::defaultCandidates(const char* fileName) {
    std::vector<std::string> candidates;
    // Beside the executable first, so a run path or library path that names another build's
    // lib folder cannot hand this program another build's module.
    const std::string folder = executableFolder();
    if (!folder.empty()) {
        // For a program in /opt/app/bin this gives /opt/app/bin/../lib/ plus the file name.
        candidates.push_back(folder + "/../lib/" + fileName);
        candidates.push_back(folder + "/" + fileName);
    }
    candidates.emplace_back(fileName);
    return candidates;
}

ModuleLoader::ModuleLoader(std::vector<std::string> candidates, const char* entryName,
                           const char* logFunction, const char* what)
    : m_candidates(std::move(candidates)), m_entryName(entryName), m_logFunction(logFunction),
      m_what(what) {}

void* ModuleLoader::entry() {
    std::call_once(m_loaded, &ModuleLoader::load, this);
    return m_entry;
}

std::string ModuleLoader::loadedFile() {
    std::call_once(m_loaded, &ModuleLoader::load, this);
    return m_file;
}

void ModuleLoader::load() {
    QStringList errors;
    void* handle = nullptr;
    for (const std::string& candidate : m_candidates) {
        // RTLD_NOW makes an unresolved function fail here, where the next candidate can still be
        // tried, and not at its first call.
        handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) {
            break;
        }
        errors << lastLoaderError();
    }
    if (handle == nullptr) {
        const std::string cannot = "Cannot load the " + m_what + ":";
        qWarning() << m_logFunction.c_str() << cannot.c_str() << errors.join(QStringLiteral("; "));
        return;
    }
    // Clears any pending error, so the text read below belongs to dlsym.
    dlerror();
    void* entry = dlsym(handle, m_entryName.c_str());
    if (entry == nullptr) {
        const std::string lacks = "The " + m_what + " has no";
        qWarning() << m_logFunction.c_str() << lacks.c_str() << m_entryName.c_str() << "-"
                   << lastLoaderError();
        // The remaining candidates are not tried; m_entry stays null and m_file empty.
        dlclose(handle);
        return;
    }
    link_map* map = nullptr;
    // Finds the path the loader settled on, which a bare file name does not tell. A failure here
    // leaves only m_file empty.
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr) {
        m_file = map->l_name;
    }
    // The handle is dropped without dlclose, which keeps this address valid.
    m_entry = entry;
}

} // namespace PWG
