#pragma once
// Builds small binary FBX documents in memory, record by record, so that tests can make exactly the
// document (or exactly the damage) they need.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fbx_test {

using Bytes = std::vector<std::uint8_t>;

template <class T>
void put(Bytes* out, T value) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    out->insert(out->end(), p, p + sizeof(T));
}

struct Node {
    std::string name;
    Bytes properties;  // encoded property list
    std::uint32_t property_count = 0;
    std::vector<Node> children;

    explicit Node(std::string n) : name(std::move(n)) {}
    Node& i(std::int32_t v) { return scalar('I', v); }
    Node& l(std::int64_t v) { return scalar('L', v); }
    Node& d(double v) { return scalar('D', v); }
    Node& f(float v) { return scalar('F', v); }
    Node& c(bool v) { return scalar('C', std::uint8_t(v)); }
    Node& y(std::int16_t v) { return scalar('Y', v); }
    Node& s(const std::string& v, char type = 'S') {
        properties.push_back(std::uint8_t(type));
        put(&properties, std::uint32_t(v.size()));
        properties.insert(properties.end(), v.begin(), v.end());
        property_count++;
        return *this;
    }
    // An array property of type 'd', 'f', 'l', 'i' or 'b' from doubles, raw or deflated.
    Node& array(char type, const std::vector<double>& values, bool deflate = false) {
        Bytes raw;
        for (double v : values) {
            switch (type) {
            case 'd': put(&raw, v); break;
            case 'f': put(&raw, float(v)); break;
            case 'l': put(&raw, std::int64_t(v)); break;
            case 'i': put(&raw, std::int32_t(v)); break;
            default: put(&raw, std::uint8_t(v != 0)); break;
            }
        }
        Bytes stored = raw;
        if (deflate) {
            uLongf size = compressBound(raw.size());
            stored.resize(size);
            compress(stored.data(), &size, raw.data(), raw.size());
            stored.resize(size);
        }
        return raw_array(type, std::uint32_t(values.size()), deflate ? 1 : 0, stored);
    }
    // An array with exactly the header fields given (for damaged arrays).
    Node& raw_array(char type, std::uint32_t count, std::uint32_t encoding, const Bytes& stored) {
        properties.push_back(std::uint8_t(type));
        put(&properties, count);
        put(&properties, encoding);
        put(&properties, std::uint32_t(stored.size()));
        properties.insert(properties.end(), stored.begin(), stored.end());
        property_count++;
        return *this;
    }
    Node& child(Node n) {
        children.push_back(std::move(n));
        return *this;
    }

private:
    template <class T>
    Node& scalar(char type, T v) {
        properties.push_back(std::uint8_t(type));
        put(&properties, v);
        property_count++;
        return *this;
    }
};

// Where each record starts and ends in the encoded document, in encoding order.
struct Boundaries {
    std::vector<std::size_t> starts, ends;
};

inline void encode(Bytes* out, const Node& node, bool wide, Boundaries* marks) {
    const std::size_t start = out->size();
    if (marks) marks->starts.push_back(start);
    const std::size_t header = wide ? 25 : 13;
    out->resize(out->size() + header);
    out->insert(out->end(), node.name.begin(), node.name.end());
    out->insert(out->end(), node.properties.begin(), node.properties.end());
    if (!node.children.empty() || node.properties.empty()) {
        for (const Node& child : node.children) encode(out, child, wide, marks);
        out->resize(out->size() + header);  // the null record
    }
    const std::uint64_t end = out->size();
    std::uint8_t* at = out->data() + start;
    if (wide) {
        const std::uint64_t fields[3] = {end, node.property_count, node.properties.size()};
        std::memcpy(at, fields, 24);
    } else {
        const std::uint32_t fields[3] = {std::uint32_t(end), node.property_count, std::uint32_t(node.properties.size())};
        std::memcpy(at, fields, 12);
    }
    at[header - 1] = std::uint8_t(node.name.size());
    if (marks) marks->ends.push_back(end);
}

// A whole document: header, top-level records, the null record and a footer.
inline Bytes document(std::uint32_t version, const std::vector<Node>& top, Boundaries* marks = nullptr) {
    const char signature[] = "Kaydara FBX Binary  ";
    Bytes out(signature, signature + 20);
    out.push_back(0);
    out.push_back(0x1A);
    out.push_back(0);
    put(&out, version);
    const bool wide = version >= 7500;
    for (const Node& node : top) encode(&out, node, wide, marks);
    out.resize(out.size() + (wide ? 25 : 13));
    out.resize(out.size() + 16, 0xFA);  // a footer the reader does not need
    return out;
}

}  // namespace fbx_test
