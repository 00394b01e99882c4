/*
 * Represents one to-do command and reads it from its XML element. The node constructor takes the
 * attributes first, mostly through the public setters, and then walks the child nodes for the
 * title, value and flags. Action and type are each held twice, as text and as an enum value found
 * in a lookup table, and their setters keep the two in step. All state sits in an Impl owned by
 * the item.
 */
#include "devicesdk/todo/TodoItem.h"

#include <climits>
#include <cstdlib>
#include <map>
#include <string>

#include "devicesdk/common/XMLNode.h"

namespace TarvelDevice {
namespace Todo {

namespace {

// Built once on first use and kept until the process ends.
const std::map<std::string, TodoAction>& actionTable() {
    static const auto* const s_table = new std::map<std::string, TodoAction>{
        {"GET", GET}, {"UPD_ANOT", UPD_ANOT}, {"UPD_LPRD", UPD_LPRD}, {"DEL", DEL},
        {"SND", SND}, {"SET", SET},           {"UPLOAD", UPLOAD},     {"DOWNLOAD", DOWNLOAD},
    };
    return *s_table;
}

const std::map<std::string, TodoType>& typeTable() {
    static const auto* const s_table = new std::map<std::string, TodoType>{
        {"EBOK", EBOK}, {"EBSP", EBSP}, {"PSNL", PSNL}, {"NAMS", NAMS},
        {"CMND", CMND}, {"WIRL", WIRL}, {"ACSR", ACSR}, {"SNAP", SNAP},
        {"SCFG", SCFG}, {"CRED", CRED}, {"LOGS", LOGS},
    };
    return *s_table;
}

// Decimal text as atoi reads it (leading blanks and a sign accepted, stops at the first
// non-digit, 0 for nothing numeric), except that a value outside the 32-bit range
// saturates instead of being undefined.
int32_t toInt32(const std::string& text) {
    // Where long has 64 bits, the two tests below do the clamping: "3000000000" becomes
    // 2147483647. Where it has 32 bits, strtol already stops at the same limits and the tests have
    // no effect.
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

// The text of the node's first child when that child is a text node.
const std::string* firstChildText(const Common::XMLNode* node) {
    // A null result covers both an element without children, such as an empty "value", and one
    // that starts with a nested element. The pointer refers to text inside the node, so it must
    // not be kept beyond the node's life.
    const Common::XMLNode* first = node->getChild(0);
    if (first == nullptr || !first->isText()) {
        return nullptr;
    }
    return &first->getText();
}

} // namespace

// Every member is a plain value or a std::string, so the generated copy operations already give
// the item independent copies.
class TodoItem::Impl {
public:
    TodoAction action = TodoActionUnknown;
    std::string actionText;
    TodoType type = TodoTypeUnknown;
    std::string typeText;
    uint32_t priority = 0;
    bool incremental = false;
    std::string key;
    int32_t sequence = 0;
    std::string url;
    std::string value;
    std::string title;
    bool multimediaEnabled = false;
    bool full = false;
    bool anonymous = false;
};

TodoItem::TodoItem() : m_impl(new Impl) {}

TodoItem::TodoItem(const Common::XMLNode* node) : m_impl(new Impl) {
    if (node == nullptr) {
        return;
    }
    // Negative numbers land in the unsigned field as their two's complement.
    setPriority(static_cast<uint32_t>(toInt32(node->getAttributeByName("priority"))));
    // Going through the setter fills the enum value along with the text.
    setActionString(node->getAttributeByName("action").c_str());
    setTypeString(node->getAttributeByName("type").c_str());
    setKey(node->getAttributeByName("key").c_str());
    setSequence(toInt32(node->getAttributeByName("sequence")));
    setURL(node->getAttributeByName("url").c_str());
    setIsIncremental(node->getAttributeByName("is_incremental") == "true");

    const unsigned count = node->getNumChildren();
    for (unsigned i = 0; i < count; ++i) {
        const Common::XMLNode* child = node->getChild(i);
        if (child == nullptr) {
            continue;
        }
        if (child->isText()) {
            // Text placed directly in the item serves as its title, but just the first non-empty
            // piece, and not if a title was already read.
            if (m_impl->title.empty()) {
                m_impl->title = child->getText();
            }
            continue;
        }
        const std::string& name = child->getName();
        const std::string* text = firstChildText(child);
        // Elements without leading text are skipped, so they cannot wipe a value read earlier.
        if (text == nullptr) {
            continue;
        }
        if (name == "value") {
            m_impl->value = *text;
        } else if (name == "title" || name == "description") {
            // Both names write the same field and overwrite what is there, so the last one in the
            // document wins, also over direct text.
            m_impl->title = *text;
        } else if (name == "is_multimedia_enabled") {
            // The flags use different spellings: this one needs "true", while "anonymous" and
            // "full" need "1". Any other text gives false.
            m_impl->multimediaEnabled = (*text == "true");
        } else if (name == "anonymous") {
            m_impl->anonymous = (*text == "1");
        } else if (name == "full") {
            m_impl->full = (*text == "1");
        }
    }
}

TodoItem::TodoItem(const TodoItem& other) : m_impl(new Impl(*other.m_impl)) {}

TodoItem& TodoItem::operator=(const TodoItem& other) {
    if (this != &other) {
        *m_impl = *other.m_impl;
    }
    return *this;
}

TodoItem::~TodoItem() {
    delete m_impl;
}

TodoAction TodoItem::getAction() const {
    return m_impl->action;
}
TodoType TodoItem::getType() const {
    return m_impl->type;
}
// The pointer refers to the stored string, so it stops being usable once the text is set again or
// the item is destroyed; the other text getters behave alike.
const char* TodoItem::getActionString() const {
    return m_impl->actionText.c_str();
}
const char* TodoItem::getTypeString() const {
    return m_impl->typeText.c_str();
}

void TodoItem::setActionString(const char* action) {
    m_impl->actionText = action != nullptr ? action : "";
    const auto& table = actionTable();
    const auto found = table.find(m_impl->actionText);
    m_impl->action = found != table.end() ? found->second : TodoActionUnknown;
}

void TodoItem::setTypeString(const char* type) {
    m_impl->typeText = type != nullptr ? type : "";
    const auto& table = typeTable();
    const auto found = table.find(m_impl->typeText);
    m_impl->type = found != table.end() ? found->second : TodoTypeUnknown;
}

uint32_t TodoItem::getPriority() const {
    return m_impl->priority;
}
void TodoItem::setPriority(uint32_t priority) {
    m_impl->priority = priority;
}
int32_t TodoItem::getSequence() const {
    return m_impl->sequence;
}
void TodoItem::setSequence(int32_t sequence) {
    m_impl->sequence = sequence;
}

bool TodoItem::isIncremental() const {
    return m_impl->incremental;
}
void TodoItem::setIsIncremental(bool incremental) {
    m_impl->incremental = incremental;
}
bool TodoItem::isMultimediaEnabled() const {
    return m_impl->multimediaEnabled;
}
void TodoItem::setIsMultimediaEnabled(bool enabled) {
    m_impl->multimediaEnabled = enabled;
}
bool TodoItem::isFull() const {
    return m_impl->full;
}
void TodoItem::setIsFull(bool full) {
    m_impl->full = full;
}
bool TodoItem::isAnonymous() const {
    return m_impl->anonymous;
}
void TodoItem::setIsAnonymous(bool anonymous) {
    m_impl->anonymous = anonymous;
}

const char* TodoItem::getKey() const {
    return m_impl->key.c_str();
}
void TodoItem::setKey(const char* key) {
    m_impl->key = key != nullptr ? key : "";
}
const char* TodoItem::getURL() const {
    return m_impl->url.c_str();
}
void TodoItem::setURL(const char* url) {
    m_impl->url = url != nullptr ? url : "";
}
const char* TodoItem::getTitle() const {
    return m_impl->title.c_str();
}
void TodoItem::setTitle(const char* title) {
    m_impl->title = title != nullptr ? title : "";
}

// The fallback is chosen at each call and not stored, so a title changed later shows through as
// long as the value is empty.
const char* TodoItem::getValue() const {
    return m_impl->value.empty() ? m_impl->title.c_str() : m_impl->value.c_str();
}

// Passing null or an empty text makes getValue return the title again.
void TodoItem::setValue(const char* value) {
    m_impl->value = value != nullptr ? value : "";
}

} // namespace Todo
} // namespace TarvelDevice
