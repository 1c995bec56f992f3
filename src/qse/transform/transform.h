#pragma once
// The editable value tree: a document (or one value of it) read whole into nodes, searched with dotted
// path patterns, changed in place and written back as a new document. Project migration uses it.
//
// Strings and byte slices in the tree are not copied: they point into the reader's buffer, so a tree
// is valid only while that buffer lives.
#include <span>
#include <string_view>

#include "core/context.h"
#include "qse/qse.h"

namespace qse::transform {

// Containers read deeper than this become an `Error` value node (their content is skipped), so a
// hostile document of a few bytes per level cannot exhaust the stack.
inline constexpr i64 MAX_NODE_DEPTH = 256;

enum class Node_Kind : u8 {
    None = 0,
    Array = 1,
    Object = 2,
    Value = 3,
};

// A growable array owned by a tree, allocated with the allocator given to `to_node`.
template <class T>
struct Node_Array {
    T* data = nullptr;
    i64 count = 0;
    i64 capacity = 0;

    T* begin() const { return data; }
    T* end() const { return data + count; }
    T& operator[](i64 k) const { return data[k]; }
};

struct Pair;

struct Node {
    Node_Kind kind = Node_Kind::None;
    Node_Array<Node> elements;  // Array, in document order
    Node_Array<Pair> pairs;     // Object, in document order
    qse::Value value;           // Value: a scalar, a string, a byte slice or Error
};

struct Pair {
    Node key;  // ordinarily a Value node holding a string; any other kind is kept as read
    Node val;
};

// Reads `value` (just read from the reader) and, for a container, everything inside it. Reading
// stops at the end of the data; `complete`, when given, is set to false when the data ended before
// every container was closed, a container lay deeper than MAX_NODE_DEPTH, or memory ran out. An
// `Error` value met inside a container (an unresolvable reference, say) becomes a Value node.
Node to_node(qse::Reader* reader, core::Allocator allocator, qse::Value value, bool* complete = nullptr);

// Appends the tree as a document; strings are interned afresh by the writer.
void write_node(qse::Writer* writer, const Node& node);

// Frees the tree's arrays, recursively, with the allocator given to `to_node`.
void free_node(Node* node, core::Allocator allocator);

// The nodes matched by a dotted path pattern, in document order. Segments: "*" (every element or
// pair value), "*{K=V}" (the same, kept if it is an object whose key K holds the string V), or a
// plain key (the value of the first pair with that key). The slice is allocated with `allocator`
// and freed by the caller (`core::mem_free(result.data(), allocator)`); the pointers stay valid until
// an array of the tree grows or the tree is freed.
std::span<Node*> find_all_values(Node* root, std::string_view pattern, core::Allocator allocator);

}  // namespace qse::transform
