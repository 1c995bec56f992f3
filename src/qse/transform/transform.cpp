/*
 * Reads a document into a tree of nodes, writes such a tree back out, frees it, and finds nodes in
 * it by dotted pattern. `build` recurses through the containers the reader opens, sharing one
 * `Build` state, while `match` and `match_candidates` call each other and move one pattern segment
 * forward per step. Both collect their results through `push`, whose false return on exhausted
 * memory becomes a flag in the shared state. Nodes are copied shallowly, so the array that takes a
 * node also takes over the arrays inside it.
 */
#include "qse/transform/transform.h"

#include <cstring>

namespace qse::transform {

namespace {

// Capacity goes 0, 4, 8, 16 and so on. Growth may move the items, so pointers into the array must
// not be kept across a push. On false the count is unchanged and the caller still owns whatever
// `item` refers to.
template <class T>
bool push(Node_Array<T>& a, const T& item, core::Allocator allocator) {
    if (a.count == a.capacity) {
        i64 cap = a.capacity ? a.capacity * 2 : 4;
        usize old_size = static_cast<usize>(a.capacity) * sizeof(T);
        void* p = core::mem_resize(a.data, old_size, static_cast<usize>(cap) * sizeof(T), alignof(T), allocator);
        if (!p) return false;
        a.data = static_cast<T*>(p);
        a.capacity = cap;
    }
    a.data[a.count++] = item;
    return true;
}

Node value_node(const qse::Value& v) {
    Node n;
    n.kind = Node_Kind::Value;
    n.value = v;
    return n;
}

// `complete` starts true and is only ever cleared, so a cut at any depth marks the whole tree.
struct Build {
    qse::Reader* reader;
    core::Allocator allocator;
    bool complete = true;
};

// An `Error` read with every byte consumed means the data has ended: every further read would give
// `Error` again without moving, so the container is cut there.
bool data_ended(const Build& b, const qse::Value& v) {
    return v.is(qse::Value_Kind::Error) && qse::reader_at_end(b.reader);
}

// `v.level` names the container to read from, so whatever a child left unread is skipped before
// the next pair or element is taken. `depth` is 1 for the value given to `to_node`: a container at
// depth 256 is still built, one at 257 becomes an Error node.
Node build(Build& b, const qse::Value& v, i64 depth) {
    bool is_object = v.is(qse::Value_Kind::Object);
    if (!is_object && !v.is(qse::Value_Kind::Array)) return value_node(v);
    if (depth > MAX_NODE_DEPTH) {
        // Too deep to descend: the container's content is left unread, and the reader skips it
        // (without recursion) at the next read of the enclosing container.
        b.complete = false;
        return value_node(qse::Value::error());
    }
    Node n;
    if (is_object) {
        n.kind = Node_Kind::Object;
        for (;;) {
            qse::Key_Value kv = qse::read_key_value(b.reader, v.level);
            // An `End` in place of the key or the value closes the object. This is the normal way
            // out and leaves `complete` alone.
            if (!kv.ok) break;
            // Error is not `End`, so without this test the loop would keep adding Error pairs
            // after the data ran out, until memory did too.
            if (data_ended(b, kv.key) || data_ended(b, kv.value)) {
                b.complete = false;
                break;
            }
            Pair p;
            p.key = build(b, kv.key, depth + 1);
            p.val = build(b, kv.value, depth + 1);
            if (!push(n.pairs, p, b.allocator)) {
                // The pair never reached `n.pairs`, so freeing the returned tree would not find
                // these two subtrees.
                free_node(&p.key, b.allocator);
                free_node(&p.val, b.allocator);
                b.complete = false;
                break;
            }
        }
    } else {
        n.kind = Node_Kind::Array;
        for (;;) {
            qse::Read_Result e = qse::read_array_element(b.reader, v.level);
            if (!e.ok) break;
            if (data_ended(b, e.value)) {
                b.complete = false;
                break;
            }
            Node child = build(b, e.value, depth + 1);
            if (!push(n.elements, child, b.allocator)) {
                free_node(&child, b.allocator);
                b.complete = false;
                break;
            }
        }
    }
    return n;
}

}  // namespace

Node to_node(qse::Reader* reader, core::Allocator allocator, qse::Value value, bool* complete) {
    Build b{reader, allocator};
    Node n = build(b, value, 1);
    // Set on success as well, so the caller need not initialise the flag.
    if (complete) *complete = b.complete;
    return n;
}

void write_node(qse::Writer* writer, const Node& node) {
    switch (node.kind) {
    case Node_Kind::None: return;
    case Node_Kind::Value: qse::write_value(writer, node.value); return;
    case Node_Kind::Object:
        qse::write_tag(writer, qse::Value_Tag::Object);
        for (const Pair& p : node.pairs) {
            // Key and value go out back to back with no marker between them; the reader tells them
            // apart by order alone.
            write_node(writer, p.key);
            write_node(writer, p.val);
        }
        qse::write_tag(writer, qse::Value_Tag::End);
        return;
    case Node_Kind::Array:
        qse::write_tag(writer, qse::Value_Tag::Array);
        for (const Node& e : node.elements) write_node(writer, e);
        qse::write_tag(writer, qse::Value_Tag::End);
        return;
    }
}

void free_node(Node* node, core::Allocator allocator) {
    // Children go first, because they are stored inside the arrays released below.
    for (Node& e : node->elements) free_node(&e, allocator);
    for (Pair& p : node->pairs) {
        free_node(&p.key, allocator);
        free_node(&p.val, allocator);
    }
    core::mem_free(node->elements.data, allocator);
    core::mem_free(node->pairs.data, allocator);
    *node = Node{};
}

// ---- Path patterns ---------------------------------------------------------------------------------

namespace {

bool is_string_node(const Node& n, std::string_view s) {
    return n.kind == Node_Kind::Value && n.value.is_string() && n.value.as_string() == s;
}

// The value of the first pair whose key is a string node equal to `key`.
Node* lookup(Node* object, std::string_view key) {
    // A plain key applied to an array or a scalar ends this branch of the search without a match.
    if (object->kind != Node_Kind::Object) return nullptr;
    for (Pair& p : object->pairs)
        if (p.key.kind == Node_Kind::Value && p.key.value.is_string() && p.key.value.as_string() == key) return &p.val;
    return nullptr;
}

// State of one search. `segments` views both the temporary segment array and the pattern's
// characters, so both must outlive the recursion.
struct Match {
    std::span<const std::string_view> segments;
    core::Allocator allocator;
    Node_Array<Node*> found;
    bool out_of_memory = false;
};

void match(Match& m, Node* node, usize segment);

// Continues with every element of an array or the value of every pair of an object; with a filter,
// only with those candidates that are objects whose key `key` holds the string `want`.
void match_candidates(Match& m, Node* node, usize next, const std::string_view* key, std::string_view want) {
    auto visit = [&](Node* candidate) {
        // A null `key` means no filter. Otherwise a candidate that is not an object, lacks the key
        // or holds a non-string there is passed over.
        if (key) {
            Node* v = lookup(candidate, *key);
            if (!v || !is_string_node(*v, want)) return;
        }
        match(m, candidate, next);
    };
    if (node->kind == Node_Kind::Array) {
        for (Node& e : node->elements) visit(&e);
    } else if (node->kind == Node_Kind::Object) {
        for (Pair& p : node->pairs) visit(&p.val);
    }
}

// `segment` is the index of the next segment to apply; once it equals the number of segments, the
// node reached is itself a result.
void match(Match& m, Node* node, usize segment) {
    if (m.out_of_memory) return;
    if (segment == m.segments.size()) {
        if (!push(m.found, node, m.allocator)) m.out_of_memory = true;
        return;
    }
    std::string_view s = m.segments[segment];
    if (s.size() >= 3 && s.starts_with("*{") && s.ends_with("}")) {
        // Drops the leading "*{" and the closing brace: "*{kind=clip}" has 12 characters, so 9 are
        // taken from index 2, giving "kind=clip", with `eq` at 4.
        std::string_view inside = s.substr(2, s.size() - 3);
        usize eq = inside.find('=');
        // A filter needs exactly one "="; with none or several it matches nothing.
        if (eq == std::string_view::npos || inside.find('=', eq + 1) != std::string_view::npos) return;
        std::string_view key = inside.substr(0, eq);
        match_candidates(m, node, segment + 1, &key, inside.substr(eq + 1));
        return;
    }
    if (s == "*") {
        match_candidates(m, node, segment + 1, nullptr, {});
        return;
    }
    if (Node* v = lookup(node, s)) match(m, v, segment + 1);
}

}  // namespace

std::span<Node*> find_all_values(Node* root, std::string_view pattern, core::Allocator allocator) {
    // Cut at every "."; empty segments stay and name the empty key.
    usize count = 1;
    // One more segment than there are dots: "a..b" has two dots and gives "a", "" and "b". Dots
    // inside a filter cut as well, so a filter's key and value cannot contain one.
    for (char c : pattern) count += c == '.';
    core::Allocator temp = core::context().temp_allocator;
    auto* segments = static_cast<std::string_view*>(
        core::mem_alloc(count * sizeof(std::string_view), alignof(std::string_view), temp));
    if (!segments) return {};
    usize k = 0, start = 0;
    // Runs one step past the last character, so the end of the pattern closes the final segment
    // just as a dot would.
    for (usize i = 0; i <= pattern.size(); ++i) {
        if (i == pattern.size() || pattern[i] == '.') {
            segments[k++] = pattern.substr(start, i - start);
            start = i + 1;
        }
    }
    Match m{{segments, count}, allocator, {}};
    match(m, root, 0);
    return {m.found.data, static_cast<usize>(m.found.count)};
}

}  // namespace qse::transform
