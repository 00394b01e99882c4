#pragma once
// The elements open at a point of the text, outermost first: for each its
// tag id, the position of its start tag, its attributes in converted form
// and its resolved state. Page records keep one for the elements open at
// their start, and the annotation file saves it with a view state.
//
// Each element is a run of 32-bit words:
//   header   bits 0-15 tag id, 16-23 run length in words (header and
//            trailer included), 24-31 number of text attributes;
//   position of the start tag;
//   attributes in tag order: a text-valued one is one word (id, and its
//            text's index in the texts list in bits 16-31), any other two
//            (id with bits 16-31 all ones, then its converted value);
//   trailer  a copy of the header, so that runs can be walked backwards.
//
// Saved form (big-endian): word count, the words, text count, total bytes
// of the texts, their code page (65002), the texts as 16-bit units in
// memory order, zero bytes up to a multiple of 4, each text's length in
// characters. States are not saved: load resolves them again.

#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"
#include "bookengine/markup/ElementStyle.h"
#include "bookengine/markup/HtmlTokenizer.h"

#include <cstdint>

class ByteStream;

class ElementTable {
public:
    // The longest run, and the most elements a table holds (as deep as the
    // tokenizer's open elements go).
    static constexpr uint32_t kMaxRunWords = 255;
    static constexpr uint32_t kMaxElements = HtmlTokenizer::kMaxDepth;

    ElementTable();
    ~ElementTable();
    ElementTable(const ElementTable&) = delete;
    ElementTable& operator=(const ElementTable&) = delete;

    // A copy of the other table (texts share their buffers); false, and the
    // table empty, when memory runs out.
    bool assign(const ElementTable& other);
    void clear();
    // Takes over the other table's elements; the other ends empty.
    void takeFrom(ElementTable& other);
    bool isEmpty() const { return m_words.count() == 0; }

    // Records the element of a start tag with its state. An empty tag
    // records nothing (true); an end tag pops as popElementFor does (true).
    // False when the run would pass kMaxRunWords (2 x attributes + 3), the
    // table holds kMaxElements already, or memory runs out. Attributes that
    // do not convert, and names that are neither attribute names nor
    // text-valued, are left out.
    bool addElement(HtmlTag& tag, const ElementState& state);
    // Removes the innermost element, its texts and its state.
    void popElement();
    // Pops the innermost element, unless the id is HTML and the table is
    // empty.
    void popElementFor(uint32_t tagId);

    uint32_t elementCount() const;
    uint32_t wordCount() const { return m_words.count(); }
    uint32_t wordAt(uint32_t index) const { return m_words.at(index); }
    uint32_t textCount() const { return m_texts.count(); }

    // Runs by the index of their header word: the one after (true while it
    // lies inside the table) and the one before (false at 0).
    bool nextElement(uint32_t index, uint32_t* next) const;
    bool previousElement(uint32_t index, uint32_t* previous) const;
    // The index of the innermost run's header (false when empty).
    bool lastElement(uint32_t* index) const;

    uint32_t tagIdAt(uint32_t index) const;
    int32_t positionAt(uint32_t index) const;
    uint32_t runLengthAt(uint32_t index) const;
    uint32_t attributeCountAt(uint32_t index) const;
    // Attributes by their word offset inside the run (the first at 2).
    uint32_t attributeIdAt(uint32_t index, uint32_t offset) const;
    // The converted value (non-text attributes) or the text index.
    int32_t attributeValueAt(uint32_t index, uint32_t offset) const;
    // Moves to the next attribute; false when none follows.
    bool nextAttribute(uint32_t index, uint32_t* offset) const;

    // The first attribute of the element with that id.
    bool findAttributeValue(uint32_t index, uint32_t id, int32_t* value) const;
    bool findAttributeText(uint32_t index, uint32_t id, WideString& text) const;
    // The first FORM element.
    bool findFormElement(uint32_t* index) const;
    // The state of the element n places below the innermost (0 the
    // innermost); null when there are not so many.
    const ElementState* ancestorState(uint32_t n) const;

    bool save(ByteStream& stream) const;
    // Reads a saved table and resolves the states again, the first
    // element's parent being the base state. Damaged data (counts beyond
    // the data, runs of a bad length or with a trailer unlike the header,
    // unknown tag or attribute ids, texts that do not exist, a first
    // element other than HTML or BODY, more than kMaxElements elements)
    // leaves the table empty and gives false.
    bool load(ByteStream& stream, const BaseState& base);

private:
    bool checkRuns(uint32_t* elements) const;
    bool rebuildStates(const BaseState& base);

    TypedSegmentedArray<uint32_t> m_words;
    TypedSegmentedArray<WideString> m_texts;
    TypedSegmentedArray<ElementState> m_states;
};

// One element of a table seen as a tag: its id (no end or empty flag), its
// start position and its attributes, the values as stored (not converted
// again). attributeAt gives nothing.
class StoredTag : public HtmlTag {
public:
    StoredTag(const ElementTable& table, uint32_t index);

    bool sourcePosition(int32_t* position) override;
    uint32_t tagKind(bool* endTag, bool* emptyTag) override;
    uint32_t attributeCount() override { return m_attributes; }
    const HtmlAttribute* attributeAt(uint32_t) override { return nullptr; }
    bool attributeText(uint32_t nameId, WideString& text) override;
    bool attributeValue(uint32_t nameId, int32_t* value) override;

private:
    const ElementTable& m_table;
    uint32_t m_index;
    uint32_t m_attributes;
};
