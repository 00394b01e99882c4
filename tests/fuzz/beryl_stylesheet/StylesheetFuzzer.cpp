// A stylesheet from the input: the first byte chooses the form. 'x': the
// rest is stylesheet XML text. Otherwise the rest is a BinXML dictionary
// and node document whose root is loaded as a stylesheet node. The rules
// are then matched and merged.
#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BinXMLDocument.h"
#include "bookengine/beryl/BinXMLReader.h"
#include "bookengine/beryl/BinXMLStream.h"
#include "bookengine/beryl/BylStylesheet.h"

#include <exception>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    BylReader::setLogLevel(0);
    BylReader::MatchRule root;
    try {
        if (data[0] == 'x') {
            std::istringstream text(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
            BylReader::loadXmlStylesheet(text, root);
        } else {
            BinXML::MemoryStream stream(data + 1, size - 1);
            BinXML::Reader reader(stream);
            BinXML::Dictionary dictionary;
            dictionary.read(reader);
            BinXML::Document document(&dictionary);
            document.read(reader);
            BylReader::loadStylesheetNode(root, document.root());
        }
    } catch (const std::exception&) {
    }
    try {
        root.match({{"_tag", "page"}, {"type", "copyrt"}, {"class", "a"}});
        BylReader::MatchRule merged = root;
        merged.assimilate(BylReader::defaultStylesheet());
        merged.match({{"_tag", "region"}});
    } catch (const std::exception&) {
    }
    return 0;
}
