// Writes the seed books of the vela_document fuzz target into a folder:
//   pwg_vela_document_seeds <tests/fuzz/corpus/vela_document>
// a book of linked HTML paragraphs with a guide and a cover, a book with a
// navigation index, and a dictionary book.
#include "tests/fixtures/dictionary/DictionaryFixtures.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::string html = "<html><head><guide><reference type=\"toc\" title=\"Contents\" "
                       "filepos=0000000120 /></guide></head><body>";
    html += "<p>See <a filepos=0000000400>the harbour</a> and <a onclick=\"x()\">this</a>.</p>";
    for (uint32_t i = 0; i < 6; ++i)
        html += "<p>" + fixtures::generateProse(300, i + 1) + "</p>";
    html += "</body></html>";
    fixtures::VelaBookSpec spec;
    spec.text = html;
    spec.textRecordSize = 1024;
    spec.extraExth = {{201, fixtures::exthNumber(0)}};
    spec.images = {fixtures::Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'}};
    const fixtures::Bytes book = fixtures::buildVelaBook(spec).file();
    std::ofstream(folder + "/linked-html", std::ios::binary)
        .write(reinterpret_cast<const char*>(book.data()),
               static_cast<std::streamsize>(book.size()));
    const bool ncx = fixtures::writeNcxBook(folder + "/navigation").written;
    fixtures::writeDictionaryBook(folder + "/dictionary");
    return ncx ? 0 : 1;
}
