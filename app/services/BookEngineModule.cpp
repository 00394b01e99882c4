#include "app/services/BookEngineModule.h"

#include <cstdlib>
#include <utility>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <QDebug>
#include <QString>
#include <QStringList>

#include "bookengine/reader/IBookType.h"

namespace PWG {

namespace {

// The folder of the running executable, empty when it cannot be read.
std::string executableFolder() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return std::string();
    }
    const std::string file(path, static_cast<size_t>(length));
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

QString lastLoaderError() {
    const char* error = dlerror();
    return error != nullptr ? QString::fromLocal8Bit(error) : QString();
}

} // namespace

BookEngineModule& BookEngineModule::instance() {
    // Never destroyed: the module is never closed, and a lookup may run while statics go.
    static BookEngineModule* module = [] {
        const char* file = std::getenv(PathVariable);
        return new BookEngineModule(file != nullptr && *file != '\0'
                                        ? std::vector<std::string>{file}
                                        : defaultCandidates());
    }();
    return *module;
}

std::vector<std::string> BookEngineModule::defaultCandidates() {
    std::vector<std::string> candidates;
    // Beside the executable first, so a run path or library path that names another build's
    // lib folder cannot hand this program another build's engine.
    const std::string folder = executableFolder();
    if (!folder.empty()) {
        candidates.push_back(folder + "/../lib/" + FileName);
        candidates.push_back(folder + "/" + FileName);
    }
    candidates.emplace_back(FileName);
    return candidates;
}

BookEngineModule::BookEngineModule(std::vector<std::string> candidates)
    : m_candidates(std::move(candidates)) {}

IBookInfo* BookEngineModule::openBook(const char16_t* path, int32_t* status) {
    std::call_once(m_loaded, &BookEngineModule::load, this);
    if (m_entry == nullptr) {
        if (status != nullptr) {
            *status = BookOpenNotThisType;
        }
        return nullptr;
    }
    return m_entry(path, status, 0);
}

bool BookEngineModule::isAvailable() {
    std::call_once(m_loaded, &BookEngineModule::load, this);
    return m_entry != nullptr;
}

std::string BookEngineModule::loadedFile() {
    std::call_once(m_loaded, &BookEngineModule::load, this);
    return m_file;
}

void BookEngineModule::load() {
    static const char kFunction[] = "PWG::BookEngineModule::load";
    QStringList errors;
    void* handle = nullptr;
    for (const std::string& candidate : m_candidates) {
        handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) {
            break;
        }
        errors << lastLoaderError();
    }
    if (handle == nullptr) {
        qWarning() << kFunction
                   << "Cannot load the book engine:" << errors.join(QStringLiteral("; "));
        return;
    }
    dlerror();
    void* entry = dlsym(handle, PwgOpenBookInfoName);
    if (entry == nullptr) {
        qWarning() << kFunction << "The book engine has no" << PwgOpenBookInfoName << "-"
                   << lastLoaderError();
        dlclose(handle);
        return;
    }
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr) {
        m_file = map->l_name;
    }
    m_entry = reinterpret_cast<PwgOpenBookInfoFunction>(entry);
}

} // namespace PWG
