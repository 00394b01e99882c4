/*
 * Reduces simple markup to the words a reader would see, and builds sample markup to try that on.
 * Hidden elements are cut out whole first, then one pass drops the remaining tags and splits the
 * text.
 */
#include "tests/bookengine/session/ScanTestSupport.h"

#include <cctype>

namespace scantest {

namespace {

// Removes every element <name ...> ... </name> (lower-case markup).
std::string withoutElement(const std::string& markup, const std::string& name) {
    std::string out;
    size_t at = 0;
    for (;;) {
        const size_t open = markup.find("<" + name, at);
        if (open == std::string::npos) {
            out += markup.substr(at);
            return out;
        }
        out += markup.substr(at, open - at);
        const size_t close = markup.find("</" + name + ">", open);
        // An element left unclosed hides the rest of the markup.
        if (close == std::string::npos)
            return out;
        // The 3 covers the closing tag's punctuation: for head, 4 + 3 skips 7 characters.
        at = close + name.size() + 3;
    }
}

} // namespace

std::vector<std::string> visibleWords(const std::string& markup) {
    std::string text = markup;
    // This must precede the tag pass, where the less-than sign in a script's "1 < 2" would open a
    // tag and leave the code before it as words.
    for (const char* hidden : {"head", "script", "select", "textarea", "style"})
        text = withoutElement(text, hidden);
    std::vector<std::string> words;
    std::string word;
    bool inTag = false;
    auto flush = [&] {
        if (!word.empty())
            words.push_back(word);
        word.clear();
    };
    for (char c : text) {
        if (inTag) {
            if (c == '>')
                inTag = false;
            continue;
        }
        if (c == '<') {
            flush();
            inTag = true;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            flush();
        } else {
            word += c;
        }
    }
    flush();
    return words;
}

std::string longMarkup(size_t bytes) {
    const std::string prose = fixtures::generateProse(bytes, 7);
    std::string markup = "<html><head><title>Head Words</title></head><body>";
    size_t at = 0;
    int paragraph = 0;
    while (at < prose.size()) {
        // Target lengths cycle through 300, 397, 494, 591 and 688, each stretched to the next
        // space so no word is split between paragraphs.
        size_t end = at + 300 + static_cast<size_t>(paragraph % 5) * 97;
        if (end >= prose.size())
            end = prose.size();
        else
            while (end < prose.size() && prose[end] != ' ')
                ++end;
        markup += "<p>" + prose.substr(at, end - at) + "</p>\n";
        if (paragraph == 3)
            markup += "<script>var hidden = 1 < 2;</script>";
        if (paragraph == 5)
            markup += "<img recindex=\"00001\"/>";
        if (paragraph == 8)
            markup += "<div><span></span></div>";
        if (paragraph == 10)
            markup += "<form><select><option>Hidden choice</option></select>"
                      "<textarea>Hidden\ntext</textarea></form>";
        // Index 12 is reached only when the prose exceeds 5637 bytes, the least the twelve
        // paragraphs before it take.
        if (paragraph == 12)
            markup += "<style>p { margin: 0 }</style>";
        at = end;
        ++paragraph;
    }
    markup += "</body></html>";
    return markup;
}

} // namespace scantest
