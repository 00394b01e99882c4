#pragma once

#include <cstdint>

namespace TarvelDevice {
namespace Common {
class XMLNode;
}

namespace Todo {

// What an item asks the device to do; the names are the protocol texts.
enum TodoAction {
    GET = 0,
    UPD_ANOT = 1,
    UPD_LPRD = 2,
    DEL = 3,
    SND = 4,
    SET = 5,
    UPLOAD = 6,
    DOWNLOAD = 7,
    TodoActionUnknown = 8,
};

// What an item concerns; the names are the protocol texts.
enum TodoType {
    EBOK = 0,
    EBSP = 1,
    PSNL = 2,
    NAMS = 3,
    CMND = 4,
    WIRL = 5,
    ACSR = 6,
    SNAP = 7,
    SCFG = 8,
    CRED = 9,
    LOGS = 10,
    TodoTypeUnknown = 11,
};

// One command of the device's to-do list. Copies are deep.
class TodoItem {
public:
    TodoItem();
    // Reads an "item" element of the to-do list; null gives the default item. Never fails:
    // whatever is missing keeps its default.
    explicit TodoItem(const Common::XMLNode* node);
    TodoItem(const TodoItem& other);
    TodoItem& operator=(const TodoItem& other);
    ~TodoItem();

    TodoAction getAction() const;
    TodoType getType() const;
    // The texts as received, also when they are not in the tables.
    const char* getActionString() const;
    const char* getTypeString() const;
    // Store the text and the value it maps to (the unknown value for any other text).
    void setActionString(const char* action);
    void setTypeString(const char* type);

    uint32_t getPriority() const;
    void setPriority(uint32_t priority);
    int32_t getSequence() const;
    void setSequence(int32_t sequence);

    bool isIncremental() const;
    void setIsIncremental(bool incremental);
    bool isMultimediaEnabled() const;
    void setIsMultimediaEnabled(bool enabled);
    bool isFull() const;
    void setIsFull(bool full);
    bool isAnonymous() const;
    void setIsAnonymous(bool anonymous);

    // Text getters never return null; a null argument stores the empty text.
    const char* getKey() const;
    void setKey(const char* key);
    const char* getURL() const;
    void setURL(const char* url);
    const char* getTitle() const;
    void setTitle(const char* title);
    // The value text, or the title when the value is empty.
    const char* getValue() const;
    void setValue(const char* value);

private:
    class Impl;
    Impl* m_impl;
};

} // namespace Todo
} // namespace TarvelDevice
