// Reads the metadata of each book named on the command line, as the document list does, and
// prints "title=...", "author=..." for each and last "module=" with the file the engine was
// loaded from (empty when it was not). The messages go to standard error.

#include <cstdio>

#include <QString>

#include "app/services/BookEngineModule.h"
#include "app/services/Utils.h"

int main(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const PWG::Utils::BookMetadata metadata =
            PWG::Utils::getVelaMetadata(QString::fromLocal8Bit(argv[i]));
        std::printf("title=%s\nauthor=%s\n", metadata.title.toUtf8().constData(),
                    metadata.author.toUtf8().constData());
    }
    std::printf("module=%s\n", PWG::BookEngineModule::instance().loadedFile().c_str());
    return 0;
}
