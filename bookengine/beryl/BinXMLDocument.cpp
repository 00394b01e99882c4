/*
 * Turns binary records into node trees and column tables, and lets callers look them up and extend
 * them. Names, attribute values and cell texts are held as numbers and become strings only when
 * asked for, through a Dictionary that documents and tables point to but do not own, so it must
 * outlive them. Document::read parses into a local list, swaps it in and then marks the child
 * links that must not be followed. NodeRef and AttributeRef hold a document pointer and indexes,
 * not node data. Table and TableSet fill themselves in place as they read.
 */
#include "bookengine/beryl/BinXMLDocument.h"

#include "bookengine/beryl/BinXMLExceptions.h"
#include "bookengine/beryl/BinXMLReader.h"
#include "bookengine/beryl/BinXMLStream.h"

#include <algorithm>

namespace BinXML {

namespace {
// Getters that return a reference need an object that outlives the call when there is no text to
// give.
const std::string& emptyText() {
    static const std::string empty;
    return empty;
}

// Smallest encodings: a node is a name, an attribute count and an empty
// array ('v', count, flags); an attribute two varints; a column a name and an
// empty array; a table a name, 't' and a column count.
constexpr int64_t kMinNodeBytes = 5;
constexpr int64_t kMinAttributeBytes = 2;
constexpr int64_t kMinColumnBytes = 4;
constexpr int64_t kMinTableBytes = 3;
} // namespace

Dictionary::Dictionary() {
    // Zero cells and absent attribute values resolve to this entry. After read() index 0 is
    // whatever string came first in the data.
    m_texts.emplace_back();
}

// The strings are gathered apart and swapped in at the end, so an exception from the reader leaves
// the old texts and their index as they were.
void Dictionary::read(Reader& reader) {
    int32_t count = reader.readCount(1);
    std::deque<std::string> texts;
    for (int32_t i = 0; i < count; ++i)
        texts.push_back(reader.readString());
    m_texts.swap(texts);
    m_index.clear();
}

int32_t Dictionary::indexOf(const std::string& text) {
    // The reverse map is built on the first lookup after construction or read(). When a text
    // occurs twice the later place wins: for "a", "b", "a" the answer for "a" is 2.
    if (m_index.empty() && !m_texts.empty()) {
        int32_t i = 0;
        for (const std::string& t : m_texts)
            m_index[t] = i++;
    }
    auto it = m_index.find(text);
    if (it != m_index.end())
        return it->second;
    int32_t index = size();
    m_texts.push_back(text);
    m_index.emplace(text, index);
    return index;
}

const std::string& Dictionary::text(int32_t index) const {
    if (index < 0 || index >= size())
        return emptyText();
    return m_texts[static_cast<size_t>(index)];
}

// Uses find, so asking does not add the key. An absent key gives 0, and valueText() then returns
// entry 0 of the dictionary.
int32_t AttributeRef::valueIndex() const {
    const auto& attributes = m_document->nodeData(m_node).attributes;
    auto it = attributes.find(m_key);
    return it == attributes.end() ? 0 : it->second;
}

const std::string& AttributeRef::keyText() const {
    return m_document->dictionary()->text(m_key);
}

const std::string& AttributeRef::valueText() const {
    return m_document->dictionary()->text(valueIndex());
}

// Looked up anew on each call because addNode may move the node list; do not keep the returned
// reference across an addNode.
Node& NodeRef::data() const {
    return m_document->nodeData(m_index);
}

const std::string& NodeRef::name() const {
    return m_document->dictionary()->text(data().name);
}

int32_t NodeRef::childCount() const {
    return static_cast<int32_t>(data().children.size());
}

std::vector<NodeRef> NodeRef::children() const {
    // The flag belongs to this handle, not to the node: the same node obtained through node() or
    // an accepted link still gives its children.
    if (m_refused)
        throw InvalidNodeException();
    const Node& node = data();
    std::vector<NodeRef> list;
    list.reserve(node.children.size());
    // A single cursor is enough because refusedLinks is in increasing order. With children 4, 7, 9
    // and refusedLinks holding 1, the handles for 4 and 9 are plain and the one for 7 is refused.
    auto refused = node.refusedLinks.begin();
    for (size_t i = 0; i < node.children.size(); ++i) {
        const int32_t child = node.children[i];
        if (child < 0 || child >= m_document->nodeCount())
            throw InvalidNodeException();
        const bool isRefused =
            refused != node.refusedLinks.end() && *refused == static_cast<int32_t>(i);
        if (isRefused)
            ++refused;
        list.emplace_back(m_document, child, isRefused);
    }
    return list;
}

std::vector<AttributeRef> NodeRef::attributes() const {
    std::vector<AttributeRef> list;
    // The handle stores the key alone, so a value changed later shows up in valueIndex().
    for (const auto& a : data().attributes)
        list.emplace_back(m_document, m_index, a.first);
    return list;
}

bool NodeRef::hasAttribute(int32_t key) const {
    return data().attributes.count(key) != 0;
}

int32_t NodeRef::attributeValueIndex(int32_t key) const {
    // The operator inserts a missing key, so hasAttribute() answers true from then on, although
    // this method is const.
    return data().attributes[key];
}

const std::string& NodeRef::attribute(int32_t key) const {
    const auto& attributes = data().attributes;
    auto it = attributes.find(key);
    if (it == attributes.end())
        return emptyText();
    return m_document->dictionary()->text(it->second);
}

Node& Document::nodeData(int32_t index) {
    if (index < 0 || index >= nodeCount())
        throw InvalidNodeException();
    return m_nodes[static_cast<size_t>(index)];
}

NodeRef Document::node(int32_t index) {
    // Called for its range check, so a bad index throws here and not at the first use of the
    // handle.
    nodeData(index);
    return NodeRef(this, index);
}

NodeRef Document::root() {
    // A fresh document has root index 0 and no nodes, so this adds node 0. If addNode ran earlier,
    // the first node it added is the root. Storing the index makes later calls return the same
    // node.
    if (m_root < 0 || m_root >= nodeCount()) {
        m_root = addNode("empty").index();
    }
    return NodeRef(this, m_root);
}

// The new node has no parent until a caller puts its index into some node's children.
NodeRef Document::addNode(const std::string& name) {
    Node node;
    node.name = m_dictionary->indexOf(name);
    m_nodes.push_back(std::move(node));
    return NodeRef(this, nodeCount() - 1);
}

void Document::read(Reader& reader) {
    reader.expectSentinel('r');
    // The count is checked against the bytes left before the list is allocated: 100 nodes need at
    // least 500 bytes.
    int32_t count = reader.readCount(kMinNodeBytes);
    std::vector<Node> nodes(static_cast<size_t>(count));
    for (Node& node : nodes) {
        node.name = reader.readVarint();
        int32_t attributes = reader.readCount(kMinAttributeBytes);
        for (int32_t a = 0; a < attributes; ++a) {
            int32_t key = reader.readVarint();
            int32_t value = reader.readVarint();
            node.attributes.emplace(key, value);
        }
        reader.readIntArray(node.children);
    }
    int32_t root = reader.readVarint();
    // Everything has been parsed by now, so a reader exception leaves the former nodes and root in
    // place.
    m_nodes.swap(nodes);
    m_root = root;
    // Must follow the swap, as it works on the members. It only appends to refusedLinks, which is
    // empty in newly parsed nodes.
    refuseRunawayLinks();
}

void Document::refuseRunawayLinks() {
    // A depth-first walk from the root first, then from every node not yet
    // reached. height[n]: 0 not reached, -1 on the current path, else the
    // most nodes a walk from n passes, a refused child counting as one. A
    // link to a node on the path closes a cycle; one to a node of height
    // kMaxDepth would take its parent past it. Children outside the list
    // are left for children() to refuse.
    const int32_t n = nodeCount();
    std::vector<int32_t> height(static_cast<size_t>(n), 0);
    struct Frame {
        int32_t node;
        size_t next;
    };
    // An explicit stack keeps a long chain of nodes from using up the call stack.
    std::vector<Frame> stack;
    auto walkFrom = [&](int32_t start) {
        if (height[static_cast<size_t>(start)] != 0)
            return;
        height[static_cast<size_t>(start)] = -1;
        stack.push_back({start, 0});
        while (!stack.empty()) {
            // This reference dies when a push below makes the vector grow, so next is advanced
            // before the push and top is not touched after it.
            Frame& top = stack.back();
            Node& node = m_nodes[static_cast<size_t>(top.node)];
            if (top.next < node.children.size()) {
                const int32_t child = node.children[top.next++];
                if (child >= 0 && child < n && height[static_cast<size_t>(child)] == 0) {
                    height[static_cast<size_t>(child)] = -1;
                    stack.push_back({child, 0});
                }
                continue;
            }
            // Every child in range is now either finished or still on the path, so the heights can
            // be compared. A leaf keeps 0 here and gets height 1.
            int32_t below = 0;
            for (size_t i = 0; i < node.children.size(); ++i) {
                const int32_t child = node.children[i];
                if (child < 0 || child >= n)
                    continue;
                int32_t h = height[static_cast<size_t>(child)];
                // In a chain of 257 nodes the second has height 256, so the first refuses its link
                // to it and gets height 2. For 0 to 1 to 0 walked from 0, node 1 refuses the link
                // back.
                if (h == -1 || h >= kMaxDepth) {
                    node.refusedLinks.push_back(static_cast<int32_t>(i));
                    h = 1;
                }
                below = std::max(below, h);
            }
            height[static_cast<size_t>(top.node)] = below + 1;
            stack.pop_back();
        }
    };
    // The starting point decides which link of a cycle is cut. With root 1 and links 1 to 0 and 0
    // to 1, starting at the root keeps its own link and refuses the one from 0.
    if (m_root >= 0 && m_root < n)
        walkFrom(m_root);
    // node() can hand out nodes that the root does not lead to, so their links are checked too.
    for (int32_t start = 0; start < n; ++start)
        walkFrom(start);
}

void Table::read(Reader& reader) {
    reader.expectSentinel('t');
    m_columnOfName.clear();
    m_columns.clear();
    int32_t count = reader.readCount(kMinColumnBytes);
    m_columns.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        int32_t name = reader.readVarint();
        // If a name repeats, it leads to the later column; the earlier one is reachable by number
        // only.
        m_columnOfName[name] = i;
        reader.readIntArray(m_columns[static_cast<size_t>(i)]);
        m_rowCount = static_cast<int32_t>(m_columns[static_cast<size_t>(i)].size());
    }
    // Columns of 3, 5 and 4 cells give a row count of 4: the first is padded to 4 and the second
    // keeps its 5 cells.
    for (auto& column : m_columns)
        if (column.size() < static_cast<size_t>(m_rowCount))
            column.resize(static_cast<size_t>(m_rowCount), 0);
}

int32_t Table::column(const std::string& name) {
    // Asking for a name the dictionary lacks adds it there as well.
    int32_t key = m_dictionary->indexOf(name);
    auto it = m_columnOfName.find(key);
    if (it != m_columnOfName.end())
        return it->second;
    m_columns.emplace_back(static_cast<size_t>(m_rowCount), 0);
    int32_t number = columnCount() - 1;
    m_columnOfName[key] = number;
    return number;
}

// Appending may move a column's cells, so references from cell() must not be kept across this
// call. A CellRef keeps numbers and stays usable.
int32_t Table::addRow() {
    for (auto& column : m_columns)
        column.push_back(0);
    return m_rowCount++;
}

int32_t& Table::cell(int32_t row, int32_t column) {
    // The column is tested first because the row test indexes m_columns with it. The row limit is
    // that column's own length.
    if (column < 0 || column >= columnCount() || row < 0 ||
        static_cast<size_t>(row) >= m_columns[static_cast<size_t>(column)].size())
        throw CellBoundsException();
    return m_columns[static_cast<size_t>(column)][static_cast<size_t>(row)];
}

int32_t Table::cell(int32_t row, int32_t column) const {
    // The other overload changes nothing itself, and its result is copied out here.
    return const_cast<Table*>(this)->cell(row, column);
}

const std::string& Table::cellText(int32_t row, int32_t column) const {
    return m_dictionary->text(cell(row, column));
}

void TableSet::setDictionary(Dictionary* dictionary) {
    // Tables hold their own pointer, so existing ones are updated as well. Their stored indexes
    // are not converted and will be resolved in the new dictionary.
    m_dictionary = dictionary;
    for (auto& t : m_tables)
        t.second.setDictionary(dictionary);
}

void TableSet::read(Reader& reader) {
    reader.expectSentinel('_');
    int32_t count = reader.readCount(kMinTableBytes);
    for (int32_t i = 0; i < count; ++i) {
        int32_t name = reader.readVarint();
        // Builds a table only for a new name. Tables that the record does not mention stay in the
        // set.
        auto it = m_tables.try_emplace(name, m_dictionary).first;
        it->second.read(reader);
    }
}

Table& TableSet::table(const std::string& name) {
    int32_t key = m_dictionary->indexOf(name);
    // Map entries do not move, so the reference stays valid while further tables are added.
    return m_tables.try_emplace(key, m_dictionary).first->second;
}

} // namespace BinXML
