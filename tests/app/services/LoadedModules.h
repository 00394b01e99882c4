#pragma once
// What the process has mapped, for the tests of the program's loadable modules.

#include <link.h>

#include <QFileInfo>
#include <QString>

namespace moduletest {

// How many copies of the shared object named fileName the process holds.
inline int loadedCopies(const QString& fileName) {
    struct Search {
        const QString* fileName;
        int count;
    } search{&fileName, 0};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* found = static_cast<Search*>(data);
            if (QFileInfo(QString::fromLocal8Bit(info->dlpi_name)).fileName() == *found->fileName) {
                ++found->count;
            }
            return 0;
        },
        &search);
    return search.count;
}

inline QString canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

} // namespace moduletest
