// The saved state of persistent forms: one block per form with the entries
// whose state differs from what the page gave them, kept until the form of
// that name is made again. Blocks of forms not shown since they were read
// are written back unchanged.
//
// A block: the form name, then for each entry a byte (0 before the first,
// 1 before the others), the entry name, a byte 0, the property name
// ("state"), its value and a byte 2; a byte 2 ends the form. Strings are a
// varint v: 0 the empty text, an even v the v / 2 bytes of UTF-8 that
// follow, an odd v the text number (v - 1) / 2 written before in the block.

#include "bookengine/base/Utf8Transcode.h"
#include "bookengine/session/FormField.h"
#include "bookengine/session/HtmlForm.h"

#include <memory>
#include <new>

namespace {

constexpr int32_t kCodePageUtf16 = 65002;
constexpr uint8_t kFirstEntry = 0;
constexpr uint8_t kNextEntry = 1;
constexpr uint8_t kEndMark = 2;

// Appends the bytes of one array to a stream.
bool appendBytes(ByteStream& target, const SegmentedArray& bytes) {
    uint32_t at = 0;
    while (at < bytes.count()) {
        uint32_t run = 0;
        const void* data = bytes.runAt(at, &run);
        if (!target.writeBytes(run, data))
            return false;
        at += run;
    }
    return true;
}

} // namespace

// ---- FormStateStrings ----

bool FormStateStrings::write(const WideString& text) {
    if (text.isEmpty())
        return m_stream.writeVarint(0);
    for (uint32_t i = 0; i < m_texts.count(); ++i) {
        if (m_texts.at(i) == text)
            return m_stream.writeVarint(2 * i + 1);
    }
    const uint64_t capacity = static_cast<uint64_t>(text.length()) * 3;
    if (capacity > 0x3FFFFFFF)
        return false;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow)
                                          uint8_t[std::max<uint64_t>(capacity, 128)]);
    if (!buffer)
        return false;
    uint32_t length = static_cast<uint32_t>(capacity);
    if (transcodeToUtf8(&length, reinterpret_cast<const uint8_t*>(text.data()), text.length() * 2,
                        kCodePageUtf16, buffer.get()))
        return false;
    if (m_texts.append(text) < 0)
        return false;
    return m_stream.writeVarint(2 * length) && m_stream.writeBytes(length, buffer.get());
}

bool FormStateStrings::read(WideString& out) {
    uint32_t v = 0;
    if (!m_stream.readVarint(&v))
        return false;
    if (v & 1) {
        // A back-reference names a text read before in this block.
        const uint32_t index = v >> 1;
        if (index >= m_texts.count())
            return false;
        out = m_texts.at(index);
        return true;
    }
    if (v == 0) {
        out.setEmpty();
        return true;
    }
    const uint32_t length = v >> 1;
    // The length is checked against the block before any room is made.
    if (length > m_stream.remaining())
        return false;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[length]);
    std::unique_ptr<char16_t[]> units(new (std::nothrow) char16_t[length]);
    if (!bytes || !units || !m_stream.read(bytes.get(), length))
        return false;
    uint32_t written = length * 2;
    if (transcodeFromUtf8(&written, bytes.get(), length, kCodePageUtf16, units.get(), nullptr))
        return false;
    WideString text;
    if (!text.append(units.get(), written / 2) || m_texts.append(text) < 0)
        return false;
    out = text;
    return true;
}

// ---- SavedFormState ----

void SavedFormState::clear() {
    name.clear();
    state = ByteStream();
}

void SavedFormState::moveFrom(SavedFormState& other) {
    name = other.name;
    other.name.clear();
    other.state.moveTo(state);
}

// ---- a form's block ----

bool HtmlForm::saveState(ByteStream& stream) {
    ByteStream body;
    FormStateStrings strings(body);
    bool ok = strings.write(m_name);
    bool first = true;
    for (uint32_t i = 0; ok && i < m_entries.count(); ++i) {
        const FormEntry& entry = m_entries.at(i);
        // What was typed into a password field stays in memory only.
        if (entry.name.isEmpty() || entry.masked)
            continue;
        WideString state;
        if (!currentState(entry, state) || state == entry.initialValue)
            continue;
        ok = body.writeByte(first ? kFirstEntry : kNextEntry) && strings.write(entry.name) &&
             body.writeByte(0) && strings.write(WideString(u"state")) && strings.write(state) &&
             body.writeByte(kEndMark);
        first = false;
    }
    ok = ok && body.writeByte(kEndMark);
    return ok && body.ok() && stream.writeBlock(body.bytes()) && stream.ok();
}

bool HtmlForm::loadState(ByteStream& stream) {
    FormStateStrings strings(stream);
    WideString name;
    if (!strings.read(name))
        return false;
    m_name = name;
    const WideString stateName(u"state");
    for (;;) {
        uint8_t mark = 0;
        if (!stream.readByte(&mark) || mark >= kEndMark)
            break;
        WideString entryName;
        if (!strings.read(entryName))
            return false;
        uint32_t index = 0;
        if (!findEntry(-1, &entryName, index)) {
            FormEntry entry;
            entry.name = entryName;
            entry.owned = true;
            const int32_t appended = m_entries.append(entry);
            if (appended < 0)
                return false;
            index = static_cast<uint32_t>(appended);
        }
        for (;;) {
            uint8_t propertyMark = 0;
            if (!stream.readByte(&propertyMark) || propertyMark >= kEndMark)
                break;
            WideString property;
            WideString value;
            if (!strings.read(property) || !strings.read(value))
                return false;
            if (property == stateName)
                m_entries.at(index).currentValue = value;
        }
    }
    return stream.ok();
}

// ---- the list's blocks ----

bool HtmlFormList::saveStates(ByteStream& stream, bool release) {
    if (m_forms.empty())
        return false;
    ByteStream blocks;
    uint32_t count = 0;
    for (const std::unique_ptr<HtmlForm>& form : m_forms) {
        if (!form->name().isEmpty() && form->persistent() && !form->isUnchanged()) {
            form->saveState(blocks);
            ++count;
        }
    }
    if (release) {
        for (std::unique_ptr<HtmlForm>& form : m_forms)
            retire(std::move(form));
        m_forms.clear();
    }
    for (uint32_t i = 0; i < m_savedStates.count(); ++i) {
        blocks.writeBlock(m_savedStates.at(i).state.bytes());
        ++count;
    }
    if (release)
        freeSavedStates();
    // A failed write leaves the stream's ok flag clear for the caller.
    if (stream.writeUInt32(count))
        appendBytes(stream, blocks.bytes());
    return true;
}

bool HtmlFormList::loadStates(ByteStream& stream) {
    uint32_t count = 0;
    if (stream.remaining() < 4 || !stream.readUInt32(&count))
        return false;
    // Each block takes at least its 4-byte length: a count beyond that is
    // refused before any room is made.
    if (count > stream.remaining() / 4)
        return false;
    TypedSegmentedArray<SavedFormState> read(2);
    if (count && !read.reserve(count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        SegmentedArray bytes(1);
        if (!stream.readBlock(bytes))
            return false;
        SavedFormState* record = read.appendSlot();
        if (!record || !appendBytes(record->state, bytes))
            return false;
        record->state.rewind();
        FormStateStrings strings(record->state);
        if (!strings.read(record->name))
            return false;
    }
    if (!stream.ok())
        return false;
    freeSavedStates();
    m_savedStates.takeFrom(read);
    return true;
}

void HtmlFormList::applySavedState(HtmlForm& form) {
    for (uint32_t i = 0; i < m_savedStates.count(); ++i) {
        SavedFormState& record = m_savedStates.at(i);
        if (record.name != form.name())
            continue;
        record.state.rewind();
        form.loadState(record.state);
        m_savedStates.removeRange(i, 1);
        return;
    }
}

void HtmlFormList::freeSavedStates() {
    m_savedStates.freeBlocks();
}
