// The XML parser with the tree builder, fed in chunks, then the lookups, the service error
// parsers and a round trip of the tree through the writer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "devicesdk/common/LumoraWebserviceErrorParser.h"
#include "devicesdk/common/VRDSErrorParser.h"
#include "devicesdk/common/XMLFormatter.h"
#include "devicesdk/common/XMLNode.h"
#include "devicesdk/common/XMLNodeHandler.h"
#include "devicesdk/common/XMLParser.h"
#include "devicesdk/common/XMLParserHelpers.h"

using namespace TarvelDevice::Common;

namespace {

// Puts fuzz bytes through an incremental XML parse whose handler inspects nodes as they complete,
// then uses the finished tree for the error parsers and for a write and reparse comparison. Input
// that the parser rejects ends the run quietly, while an abort marks a broken expectation about
// what the parser or writer produced. The tree is read through plain pointers that nothing here
// deletes, and both parsers stay in scope while their trees are compared.
void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

class PathHandler : public XMLNodeHandler {
public:
    // Nine is the length of "#document", so a path passes only if it starts at the document node.
    // The results of the other two lookups are dropped because ordinary input need not satisfy
    // them.
    bool nodeCompleted(XMLNode* node) override {
        const std::string path = XMLParserHelpers::getNodePath(node);
        check(path.compare(0, 9, "#document") == 0);
        XMLParserHelpers::getTextContent(node);
        XMLParserHelpers::findExactlyOneChild(node, "item");
        return true;
    }
};

// An element's frame stays on the stack beneath its children: the first visit writes the start tag
// and sets opened, the second writes the end tag.
struct Frame {
    const XMLNode* node;
    bool opened;
};

// Writes the tree back as a document; false when the writer refuses it (names it does
// not accept, for example).
bool write(const XMLNode* root, std::string& out) {
    XMLFormatter formatter;
    std::vector<Frame> stack{{root, false}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const XMLNode* node = frame.node;
        if (node->isText()) {
            formatter.addText(node->getText().c_str());
            stack.pop_back();
        } else if (!frame.opened) {
            // Set this before pushing children, since push_back may reallocate the vector and
            // leave the frame reference dangling. Only the copied node pointer is used after that.
            frame.opened = true;
            formatter.startNode(node->getName().c_str());
            for (const auto& attribute : node->getAttributes()) {
                formatter.addAttribute(attribute.first.c_str(), attribute.second.c_str());
            }
            const std::vector<XMLNode*>& children = node->getChildren();
            // Pushed last to first, so the first child is on top and is written first.
            for (auto it = children.rbegin(); it != children.rend(); ++it) {
                stack.push_back({*it, false});
            }
        } else {
            formatter.endNode(node->getName().c_str());
            stack.pop_back();
        }
    }
    const char* document = formatter.createUtf8String();
    if (document == nullptr) {
        return false;
    }
    out = document;
    return true;
}

// Same element names and the same number of children everywhere.
bool sameShape(const XMLNode* a, const XMLNode* b) {
    std::vector<std::pair<const XMLNode*, const XMLNode*>> pending{{a, b}};
    while (!pending.empty()) {
        const auto pair = pending.back();
        pending.pop_back();
        // Equal counts are established before the loop below, so each index is valid in both
        // nodes. Text and attribute values are not compared.
        if (pair.first->getName() != pair.second->getName() ||
            pair.first->getNumChildren() != pair.second->getNumChildren()) {
            return false;
        }
        for (unsigned int i = 0; i < pair.first->getNumChildren(); ++i) {
            pending.emplace_back(pair.first->getChild(i), pair.second->getChild(i));
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte chooses the chunk size, so splits fall everywhere.
    const size_t chunk = static_cast<size_t>(data[0] % 64) + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    size_t remaining = size - 1;

    PathHandler handler;
    XMLParser parser(&handler);
    bool ok = true;
    // A first byte of 66 gives chunks of 3, so 7 remaining bytes go in as 3, 3 and 1. A failed
    // chunk ends the loop, but the end-of-document call still runs.
    while (ok && remaining > 0) {
        const size_t part = remaining < chunk ? remaining : chunk;
        ok = parser.parseChunk(bytes, static_cast<uint32_t>(part));
        bytes += part;
        remaining -= part;
    }
    XMLNode* document = parser.parseEndOfDocument();
    if (document == nullptr) {
        return 0;
    }
    check(document->getName() == "#document" && document->getNumChildren() == 1);
    const XMLNode* root = document->getChild(0);
    std::unique_ptr<LumoraWebserviceError> lumora(LumoraWebserviceErrorParser::parseError(root));
    std::unique_ptr<VRDSError> vrds(VRDSErrorParser::parseError(root));

    std::string written;
    if (write(root, written)) {
        XMLParser reparser;
        check(reparser.parseChunk(written.data(), static_cast<uint32_t>(written.size())));
        XMLNode* again = reparser.parseEndOfDocument();
        check(again != nullptr);
        // Both arguments are document nodes, although only the root was written.
        check(sameShape(document, again));
    }
    return 0;
}
