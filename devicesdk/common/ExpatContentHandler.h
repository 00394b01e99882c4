#pragma once

#include <string>
#include <utility>
#include <vector>

namespace TarvelDevice {
namespace Common {
namespace Expat {

// The (name, value) pairs of one start tag, in document order.
class Attributes {
public:
    Attributes() = default;
    void add(const std::string& name, const std::string& value);
    unsigned int getCount() const;
    // The empty text for an index out of range.
    const std::string& getName(unsigned int index) const;
    const std::string& getValue(unsigned int index) const;

private:
    std::vector<std::pair<std::string, std::string>> m_pairs;
};

// Receives the parse events; returning false from any of them stops the parse.
class ContentHandler {
public:
    ContentHandler() = default;
    ContentHandler(const ContentHandler&) = default;
    virtual ~ContentHandler() = default;
    virtual bool startDocument() = 0;
    virtual bool startElement(const std::string& name, const Attributes* attributes) = 0;
    // One run of text may arrive in several calls.
    virtual bool characters(const std::string& text) = 0;
    virtual bool endElement(const std::string& name) = 0;
    virtual bool endDocument() = 0;
};

class DefaultContentHandler : public ContentHandler {
public:
    bool startDocument() override { return true; }
    bool startElement(const std::string&, const Attributes*) override { return true; }
    bool characters(const std::string&) override { return true; }
    bool endElement(const std::string&) override { return true; }
    bool endDocument() override { return true; }
};

} // namespace Expat
} // namespace Common
} // namespace TarvelDevice
