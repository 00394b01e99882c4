/*
 * Writes XML into one growing buffer while a stack of open element names checks the nesting. A
 * start tag is left without its closing bracket until text, a child or the end arrives, so
 * attributes can still be appended to it. Closing the root moves the buffer into the finished
 * document, which createUtf8String hands out. Any refused call ends in fail, after which no
 * further call succeeds.
 */
#include "devicesdk/common/XMLFormatter.h"

#include <set>
#include <string>
#include <vector>

namespace TarvelDevice {
namespace Common {

namespace {

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Accepts ASCII names only: digits, '-' and '.' may follow the first character but not start the
// name, so "item-2" passes and "2item" does not.
bool isValidName(const char* name) {
    if (name == nullptr || *name == '\0') {
        return false;
    }
    if (!isLetter(name[0]) && name[0] != ':' && name[0] != '_') {
        return false;
    }
    for (const char* p = name + 1; *p != '\0'; ++p) {
        const char c = *p;
        if (!isLetter(c) && !(c >= '0' && c <= '9') && c != ':' && c != '_' && c != '-' &&
            c != '.') {
            return false;
        }
    }
    return true;
}

// Works byte by byte, so multi-byte UTF-8 sequences pass through unchanged; "a<b" becomes
// "a&lt;b". The text must not be null, which both callers check first.
void appendEscaped(std::string& out, const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        switch (*p) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += *p;
            break;
        }
    }
}

} // namespace

class XMLFormatter::Impl {
public:
    std::string buffer = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    std::vector<std::string> openElements;
    std::set<std::string> attributeNames;
    bool startTagOpen = false;
    bool error = false;
    bool finished = false;
    std::string document;

    bool writable() const { return !error && !finished; }

    // Also drops a finished document: a write attempted after the root has closed makes
    // createUtf8String give null from then on.
    void fail() {
        error = true;
        finished = true;
        buffer.clear();
        openElements.clear();
        attributeNames.clear();
        document.clear();
    }

    // Does nothing when the tag is already closed, so startNode and addText can call it before any
    // content.
    void closeStartTag() {
        if (startTagOpen) {
            buffer += '>';
            startTagOpen = false;
        }
    }
};

XMLFormatter::XMLFormatter() : m_impl(new Impl) {}

XMLFormatter::~XMLFormatter() {
    delete m_impl;
}

void XMLFormatter::startNode(const char* name) {
    Impl& d = *m_impl;
    if (!d.writable() || !isValidName(name)) {
        d.fail();
        return;
    }
    d.closeStartTag();
    d.buffer += '<';
    d.buffer += name;
    d.openElements.emplace_back(name);
    // Names must be unique per start tag only. The parent's set can go, since its start tag has
    // just been closed.
    d.attributeNames.clear();
    d.startTagOpen = true;
}

void XMLFormatter::addAttribute(const char* name, const char* value) {
    Impl& d = *m_impl;
    if (!d.writable() || !d.startTagOpen || !isValidName(name) || value == nullptr ||
        d.attributeNames.count(name) != 0) {
        d.fail();
        return;
    }
    d.buffer += ' ';
    d.buffer += name;
    d.buffer += "=\"";
    appendEscaped(d.buffer, value);
    d.buffer += '"';
    d.attributeNames.insert(name);
}

void XMLFormatter::addText(const char* text) {
    Impl& d = *m_impl;
    // Text belongs inside the root element.
    if (!d.writable() || text == nullptr || d.openElements.empty()) {
        d.fail();
        return;
    }
    d.closeStartTag();
    appendEscaped(d.buffer, text);
}

void XMLFormatter::endNode(const char* name) {
    Impl& d = *m_impl;
    if (!d.writable() || name == nullptr || d.openElements.empty() ||
        d.openElements.back() != name) {
        d.fail();
        return;
    }
    // No content came since startNode, so the short form is written. Even an empty addText closes
    // the start tag, giving "<a></a>" instead of "<a/>".
    if (d.startTagOpen) {
        d.buffer += "/>";
        d.startTagOpen = false;
    } else {
        d.buffer += "</";
        d.buffer += name;
        d.buffer += '>';
    }
    d.openElements.pop_back();
    if (d.openElements.empty()) {
        d.document.swap(d.buffer);
        d.buffer.clear();
        d.attributeNames.clear();
        // From here writable is false, which refuses a second root.
        d.finished = true;
    }
}

const char* XMLFormatter::createUtf8String() {
    Impl& d = *m_impl;
    // fail sets finished as well, so finished alone does not prove success.
    if (d.finished && !d.error) {
        return d.document.c_str();
    }
    d.fail();
    return nullptr;
}

} // namespace Common
} // namespace TarvelDevice
