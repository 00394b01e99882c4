#pragma once
// Binary XML inside BinXML records: the string dictionary, node documents,
// column tables and table sets. Names and texts are dictionary indexes.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace BinXML {

class Reader;

class Dictionary {
public:
    // A new dictionary holds the empty text at index 0.
    Dictionary();

    void read(Reader& reader);
    // The index of a text, added when missing.
    int32_t indexOf(const std::string& text);
    // The text of an index (the empty text outside the list). References stay
    // valid while the dictionary grows; a new read() replaces them.
    const std::string& text(int32_t index) const;
    int32_t size() const { return static_cast<int32_t>(m_texts.size()); }

private:
    std::deque<std::string> m_texts;
    std::unordered_map<std::string, int32_t> m_index;
};

struct Node {
    int32_t name = 0;
    // Key index to value index; a repeated key keeps its first value.
    std::map<int32_t, int32_t> attributes;
    std::vector<int32_t> children;
    // The places in children of the links that the reader refused, in
    // increasing order (see Document::read).
    std::vector<int32_t> refusedLinks;
};

class Document;

class AttributeRef {
public:
    AttributeRef(Document* document, int32_t node, int32_t key)
        : m_document(document), m_node(node), m_key(key) {}
    int32_t keyIndex() const { return m_key; }
    int32_t valueIndex() const;
    const std::string& keyText() const;
    const std::string& valueText() const;

private:
    Document* m_document;
    int32_t m_node;
    int32_t m_key;
};

class NodeRef {
public:
    NodeRef(Document* document, int32_t index, bool refused = false)
        : m_document(document), m_index(index), m_refused(refused) {}

    Document* document() const { return m_document; }
    int32_t index() const { return m_index; }
    // Reached through a refused link: the node itself answers, its children
    // are not given.
    bool refused() const { return m_refused; }

    const std::string& name() const;
    int32_t childCount() const;
    // In stored order; a child index outside the node list, or a node reached
    // through a refused link, raises InvalidNodeException.
    std::vector<NodeRef> children() const;
    // In increasing key index.
    std::vector<AttributeRef> attributes() const;
    bool hasAttribute(int32_t key) const;
    // An absent key is added with value 0 and gives 0.
    int32_t attributeValueIndex(int32_t key) const;
    // The value's text; empty for an absent key or a value outside the
    // dictionary.
    const std::string& attribute(int32_t key) const;

private:
    Node& data() const;

    Document* m_document;
    int32_t m_index;
    bool m_refused;
};

class Document {
public:
    // A walk down the children from any node is at most this many nodes deep.
    static constexpr int kMaxDepth = 256;

    explicit Document(Dictionary* dictionary) : m_dictionary(dictionary) {}

    // Keeps every node, and refuses the child links that close a cycle or
    // would let a walk nest deeper than kMaxDepth: the child they lead to is
    // given as refused, so the walk ends at that branch alone, and whatever
    // the record holds after the document can still be read.
    void read(Reader& reader);
    NodeRef node(int32_t index);
    // The root; an out-of-range root index gets a new node named "empty".
    NodeRef root();
    NodeRef addNode(const std::string& name);

    Dictionary* dictionary() const { return m_dictionary; }
    int32_t nodeCount() const { return static_cast<int32_t>(m_nodes.size()); }
    // The node of an index; InvalidNodeException outside the list.
    Node& nodeData(int32_t index);

private:
    void refuseRunawayLinks();

    Dictionary* m_dictionary;
    std::vector<Node> m_nodes;
    int32_t m_root = 0;
};

class Table {
public:
    explicit Table(Dictionary* dictionary = nullptr) : m_dictionary(dictionary) {}

    void setDictionary(Dictionary* dictionary) { m_dictionary = dictionary; }
    // The row count is the cell count of the last column read; shorter
    // columns are padded with zero cells up to it.
    void read(Reader& reader);
    int32_t rowCount() const { return m_rowCount; }
    int32_t columnCount() const { return static_cast<int32_t>(m_columns.size()); }
    // The column of a name, added with row-count zero cells when missing.
    int32_t column(const std::string& name);
    // Appends a zero cell to every column; gives the old row count.
    int32_t addRow();
    // CellBoundsException outside the table.
    int32_t& cell(int32_t row, int32_t column);
    int32_t cell(int32_t row, int32_t column) const;
    // The dictionary text of a cell; empty when outside the dictionary.
    const std::string& cellText(int32_t row, int32_t column) const;

private:
    Dictionary* m_dictionary;
    std::map<int32_t, int32_t> m_columnOfName;
    std::vector<std::vector<int32_t>> m_columns;
    int32_t m_rowCount = 0;
};

struct CellRef {
    Table* table;
    int32_t row;
    int32_t column;
    int32_t& value() const { return table->cell(row, column); }
};

class TableSet {
public:
    explicit TableSet(Dictionary* dictionary = nullptr) : m_dictionary(dictionary) {}

    void setDictionary(Dictionary* dictionary);
    // A table whose name is already in the set is read into that table.
    void read(Reader& reader);
    // The table of a name, created empty when missing.
    Table& table(const std::string& name);
    const std::map<int32_t, Table>& tables() const { return m_tables; }

private:
    Dictionary* m_dictionary;
    std::map<int32_t, Table> m_tables;
};

} // namespace BinXML
