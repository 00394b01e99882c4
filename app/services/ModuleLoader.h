#pragma once
// The search and the one-time opening that the program's loadable modules share: the book engine
// and the network module are opened with their first use rather than at start, so neither they
// nor the libraries only they need are mapped by every start. A module once opened stays for the
// life of the process.

#include <mutex>
#include <string>
#include <vector>

namespace PWG {

class ModuleLoader {
public:
    // The one file the environment variable names when it is set and not empty, else
    // defaultCandidates(fileName). Read when called.
    static std::vector<std::string> candidatesFrom(const char* pathVariable, const char* fileName);
    // The search, in order: the lib folder beside the running executable's folder (the build
    // puts programs in bin/ and modules in lib/), the executable's own folder, then the bare file
    // name, which dlopen looks for on the program's run path and the system's.
    static std::vector<std::string> defaultCandidates(const char* fileName);

    // A module looked for at each file in turn, whose entry is the symbol entryName. Nothing is
    // loaded before the first entry() or loadedFile(). A failure is reported once, as a warning
    // from logFunction that names the module as what ("book engine") with the loader's errors.
    ModuleLoader(std::vector<std::string> candidates, const char* entryName,
                 const char* logFunction, const char* what);
    ModuleLoader(const ModuleLoader&) = delete;
    ModuleLoader& operator=(const ModuleLoader&) = delete;

    // The entry's address, null when the module could not be loaded or lacks it. The first call
    // of any thread loads the module; the others wait for it.
    void* entry();
    // The file the module was loaded from, empty when it was not.
    std::string loadedFile();

private:
    void load();

    const std::vector<std::string> m_candidates;
    const std::string m_entryName;
    const std::string m_logFunction;
    const std::string m_what;
    std::once_flag m_loaded;
    void* m_entry = nullptr;
    std::string m_file;
};

} // namespace PWG
