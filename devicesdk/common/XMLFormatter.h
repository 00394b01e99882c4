#pragma once

namespace TarvelDevice {
namespace Common {

// Writes one XML document as a stream of calls, escaping text and refusing malformed
// structure. Any refused call spoils the document: createUtf8String then gives null.
class XMLFormatter {
public:
    // Starts the document with the UTF-8 prolog.
    XMLFormatter();
    ~XMLFormatter();
    XMLFormatter(const XMLFormatter&) = delete;
    XMLFormatter& operator=(const XMLFormatter&) = delete;

    void startNode(const char* name);
    // Only on an open start tag, before any content, once per name.
    void addAttribute(const char* name, const char* value);
    void addText(const char* text);
    // Must name the innermost open element; closing the root finishes the document.
    void endNode(const char* name);
    // The finished document, valid while the formatter lives; null when it is not
    // finished (which also spoils it) or has failed.
    const char* createUtf8String();

private:
    class Impl;
    Impl* m_impl;
};

} // namespace Common
} // namespace TarvelDevice
