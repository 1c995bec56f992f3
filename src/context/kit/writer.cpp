/*
 * Builds export meshes and serialises a scene of them to an FbxStream as a binary FBX document.
 * Initialize must succeed before Export, which writes the signature, the top-level records, a
 * closing null record and the footer in that order. The write_ functions share one Record_Writer,
 * whose stack of open records mirrors the nesting of begin and end. Sizes are filled in by seeking
 * back, so the stream has to support seeking and report its position. Write errors collect in the
 * writer and become a status at the end of Export.
 */
#include "context/kit/writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace context::kit {

// ---- Meshes and the export scene -----------------------------------------------------------------

FbxGeometryElementNormal* FbxExportMesh::CreateElementNormal() {
    // The mesh owns the element through a unique_ptr, so the returned pointer stays valid when
    // later calls make the vector grow.
    return normals_.emplace_back(std::make_unique<FbxGeometryElementNormal>("")).get();
}

FbxGeometryElementVertexColor* FbxExportMesh::CreateElementVertexColor() {
    return colors_.emplace_back(std::make_unique<FbxGeometryElementVertexColor>("")).get();
}

FbxGeometryElementUV* FbxExportMesh::CreateElementUV(const char* set_name) {
    return uvs_.emplace_back(std::make_unique<FbxGeometryElementUV>(set_name ? set_name : "")).get();
}

void FbxExportMesh::EndPolygon() {
    // The offset by one lets index 0 be marked too: corners 0, 1, 2 are stored as 0, 1, -3, and a
    // polygon ending in 0 ends in -1. The size check keeps an empty polygon from altering the last
    // corner of the one before it.
    if (open_ && corners_.size() > polygon_start_) corners_.back() = -(corners_.back() + 1);
    polygon_start_ = corners_.size();
    open_ = false;
}

FbxExportMesh* FbxExportScene::AddMeshNode(const char* name) {
    return meshes_.emplace_back(std::make_unique<FbxExportMesh>(name ? name : "")).get();
}

// ---- Records -------------------------------------------------------------------------------------

namespace {

// Same size as a record header with an empty name: three 64-bit fields plus a one-byte name
// length. A reader meets an end offset of zero where the next record would start.
constexpr std::uint8_t null_record[25] = {};
constexpr std::uint8_t footer_id[16] = {0xfa, 0xbc, 0xab, 0x09, 0xd0, 0xc8, 0xd4, 0x66,
                                        0xb1, 0x76, 0xfb, 0x83, 0x1c, 0xf7, 0x26, 0x7e};
constexpr std::uint8_t footer_magic[16] = {0xf8, 0x5a, 0x8c, 0x6a, 0xde, 0xf5, 0xd9, 0x7e,
                                           0xec, 0xe9, 0x0c, 0xe3, 0x75, 0x8f, 0x29, 0x0b};

// Writes records through the stream. The first failure sticks: later writes do nothing.
class Record_Writer {
public:
    Record_Writer(FbxStream* stream, std::size_t threshold) : stream_(stream), threshold_(threshold) {}

    bool ok() const { return ok_; }
    std::int64_t position() const { return stream_->GetPosition(); }

    // The count is passed as an int and the stream may take fewer bytes than asked, so data goes
    // out in chunks of at most 2^30 bytes and the loop resumes after whatever was taken.
    void bytes(const void* data, std::size_t size) {
        const auto* at = static_cast<const std::uint8_t*>(data);
        while (ok_ && size > 0) {
            const int chunk = int(std::min<std::size_t>(size, 1u << 30));
            const int written = stream_->Write(at, chunk);
            if (written <= 0) {
                ok_ = false;
                return;
            }
            at += written;
            size -= std::size_t(written);
        }
    }
    // Writes the in-memory bytes of v, so T fixes the field width; callers spell it out where a
    // literal would deduce to int.
    template <class T>
    void value(T v) {
        bytes(&v, sizeof v);
    }

    // Opens a record inside the innermost open one, whose property list is closed first because
    // its byte count must stop before the child's header. The name must fit in 255 bytes, as its
    // length takes one byte.
    void begin(std::string_view name) {
        close_properties();
        if (!stack_.empty()) stack_.back().children = true;
        Open open;
        open.start = position();
        value<std::uint64_t>(0);  // end offset, patched at the end
        value<std::uint64_t>(0);  // property count, patched after the properties
        value<std::uint64_t>(0);  // property bytes, patched after the properties
        value<std::uint8_t>(std::uint8_t(name.size()));
        bytes(name.data(), name.size());
        open.properties_start = position();
        stack_.push_back(open);
    }

    // Must pair with begin, as the stack is popped without a check for empty. The end offset is
    // patched last so that it includes the null record.
    void end() {
        close_properties();
        const Open open = stack_.back();
        stack_.pop_back();
        // A leaf with properties needs no terminator. A record with neither children nor
        // properties gets one too, as "Objects" does when the scene has no meshes.
        if (open.children || open.count == 0) bytes(null_record, sizeof null_record);
        patch(open.start, std::uint64_t(position()));
    }

    // A whole record of scalar properties.
    template <class... Props>
    void record(std::string_view name, const Props&... props) {
        begin(name);
        (property(props), ...);
        end();
    }

    void property(std::int32_t v) { scalar('I', v); }
    void property(std::int64_t v) { scalar('L', v); }
    void property(double v) { scalar('D', v); }
    void property(std::string_view text) {
        counted();
        value('S');
        value<std::uint32_t>(std::uint32_t(text.size()));
        bytes(text.data(), text.size());
    }
    // Without this overload a string literal would be ambiguous between the string_view and
    // std::string versions.
    void property(const char* text) { property(std::string_view(text)); }
    void property(const std::string& text) { property(std::string_view(text)); }

    // An array property of `count` elements, each made by `get(i)` as type T ('d' double, 'i' int32).
    template <class T, class Get>
    void array(std::size_t count, Get get) {
        counted();
        value<char>(std::is_same_v<T, double> ? 'd' : 'i');
        const std::uint64_t raw = std::uint64_t(count) * sizeof(T);
        // The element count and byte length are stored in 32 bits, so an array of doubles can hold
        // at most 536,870,911 elements. This is checked before an element is requested.
        if (count > std::numeric_limits<std::uint32_t>::max() || raw > std::numeric_limits<std::uint32_t>::max()) {
            ok_ = false;
            too_large_ = true;
            return;
        }
        // Judged on the raw size: with a threshold of 128, 15 doubles (120 bytes) stay raw and 16
        // (128 bytes) are compressed. An empty array stays raw, since 0 cannot reach a positive
        // threshold.
        const bool compress = threshold_ > 0 && raw >= threshold_;
        value<std::uint32_t>(std::uint32_t(count));
        value<std::uint32_t>(compress ? 1 : 0);
        const std::int64_t length_at = position();
        // Final for raw arrays; for compressed ones a placeholder, replaced by the packed length
        // below.
        value<std::uint32_t>(std::uint32_t(raw));
        const std::int64_t data_start = position();

        // Elements go out in blocks; compressed blocks go through one deflate stream.
        constexpr std::size_t block = 8192;
        T values[block];
        std::uint8_t packed[block * sizeof(T) + 1024];
        z_stream z{};
        if (compress && deflateInit(&z, Z_BEST_SPEED) != Z_OK) {
            ok_ = false;
            return;
        }
        std::size_t i = 0;
        do {
            std::size_t n = 0;
            for (; n < block && i < count; n++, i++) values[n] = get(i);
            if (!compress) {
                bytes(values, n * sizeof(T));
                continue;
            }
            z.next_in = reinterpret_cast<Bytef*>(values);
            z.avail_in = uInt(n * sizeof(T));
            // The last block needs Z_FINISH so that deflate writes out what it still buffers and
            // ends the stream. If count is exactly 8192, the first block is already the last.
            const int flush = i == count ? Z_FINISH : Z_NO_FLUSH;
            int status;
            // A full output buffer means deflate may hold more, so it is drained before the next
            // block overwrites values.
            do {
                z.next_out = packed;
                z.avail_out = sizeof packed;
                status = deflate(&z, flush);
                bytes(packed, sizeof packed - z.avail_out);
            } while (ok_ && (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END)));
        } while (ok_ && i < count);
        if (compress) {
            // Reached after a failed write too, since the loops above exit through ok_, so zlib's
            // state is freed.
            deflateEnd(&z);
            const std::uint64_t stored = std::uint64_t(position() - data_start);
            if (stored > std::numeric_limits<std::uint32_t>::max()) {
                ok_ = false;
                too_large_ = true;
                return;
            }
            patch32(length_at, std::uint32_t(stored));
        }
    }

    bool too_large() const { return too_large_; }

private:
    struct Open {
        std::int64_t start = 0;
        std::int64_t properties_start = 0;
        std::uint64_t count = 0;
        // Set once the count and size are patched. Properties added later would be missing from
        // both, so they must come before the children.
        bool closed = false;
        bool children = false;
    };

    template <class T>
    void scalar(char type, T v) {
        counted();
        value(type);
        value(v);
    }
    void counted() { stack_.back().count++; }

    // Runs for a parent at its first child and again at its own end; the closed flag makes later
    // calls do nothing, so the property size does not stretch over the children.
    void close_properties() {
        if (stack_.empty() || stack_.back().closed) return;
        Open& open = stack_.back();
        open.closed = true;
        const std::uint64_t fields[2] = {open.count, std::uint64_t(position() - open.properties_start)};
        at(open.start + 8, fields, sizeof fields);
    }
    void patch(std::int64_t where, std::uint64_t v) { at(where, &v, sizeof v); }
    void patch32(std::int64_t where, std::uint32_t v) { at(where, &v, sizeof v); }
    // Writes at an earlier offset and comes back to the end.
    void at(std::int64_t where, const void* data, std::size_t size) {
        if (!ok_) return;
        const std::int64_t back = position();
        stream_->Seek(where, FbxStream::Seek_Origin::Begin);
        bytes(data, size);
        stream_->Seek(back, FbxStream::Seek_Origin::Begin);
    }

    FbxStream* stream_;
    std::size_t threshold_;
    std::vector<Open> stack_;
    bool ok_ = true;
    bool too_large_ = false;
};

// "Name\0\1Class", the binary form of an object name.
std::string object_name(const std::string& name, const char* class_name) {
    // The embedded null means the result must stay a std::string: "Cube" with "Geometry" gives 4 +
    // 2 + 8 = 14 bytes, and reading it as a C string would stop after the fourth.
    std::string out = name;
    out.push_back('\0');
    out.push_back('\1');
    out += class_name;
    return out;
}

// A Properties70 entry: name, type, label, flags and the values.
template <class... Values>
void p(Record_Writer& w, const char* name, const char* type, const char* label, const Values&... values) {
    w.record("P", name, type, label, "", values...);
}

void write_header_extension(Record_Writer& w) {
    w.begin("FBXHeaderExtension");
    w.record("FBXHeaderVersion", std::int32_t(1003));
    w.record("FBXVersion", std::int32_t(written_version));
    w.record("EncryptionType", std::int32_t(0));
    w.record("Creator", "QAM");
    w.end();
}

void write_global_settings(Record_Writer& w, const FbxGlobalSettings& settings) {
    const FbxAxisSystem& axes = settings.GetAxisSystem();
    const double unit = settings.GetSystemUnit().GetScaleFactor();
    w.begin("GlobalSettings");
    w.record("Version", std::int32_t(1000));
    w.begin("Properties70");
    p(w, "UpAxis", "int", "Integer", std::int32_t(axes.up().axis));
    p(w, "UpAxisSign", "int", "Integer", std::int32_t(axes.up().sign));
    p(w, "FrontAxis", "int", "Integer", std::int32_t(axes.front().axis));
    p(w, "FrontAxisSign", "int", "Integer", std::int32_t(axes.front().sign));
    p(w, "CoordAxis", "int", "Integer", std::int32_t(axes.coord().axis));
    p(w, "CoordAxisSign", "int", "Integer", std::int32_t(axes.coord().sign));
    p(w, "OriginalUpAxis", "int", "Integer", std::int32_t(axes.up().axis));
    p(w, "OriginalUpAxisSign", "int", "Integer", std::int32_t(axes.up().sign));
    p(w, "UnitScaleFactor", "double", "Number", unit);
    p(w, "OriginalUnitScaleFactor", "double", "Number", unit);
    w.end();
    w.end();
}

void write_definitions(Record_Writer& w, std::int32_t meshes) {
    w.begin("Definitions");
    w.record("Version", std::int32_t(100));
    // One for the global settings and two per mesh, its model and its geometry: three meshes give
    // 7.
    w.record("Count", std::int32_t(1 + 2 * meshes));
    w.begin("ObjectType");
    w.property("GlobalSettings");
    w.record("Count", std::int32_t(1));
    w.end();
    if (meshes > 0) {
        for (const char* type : {"Model", "Geometry"}) {
            w.begin("ObjectType");
            w.property(type);
            w.record("Count", meshes);
            w.end();
        }
    }
    w.end();
}

// The layer elements of one kind: "LayerElementNormal" and its "Normals", etc.
template <class T, class Values>
void write_elements(Record_Writer& w, const std::vector<std::unique_ptr<FbxExportLayerElement<T>>>& elements,
                    const char* record, const char* data_name, int width, Values values) {
    for (std::size_t k = 0; k < elements.size(); k++) {
        const FbxExportLayerElement<T>& element = *elements[k];
        const std::vector<T>& data = element.GetDirectArray().values();
        w.begin(record);
        // This index is what TypedIndex in the Layer records refers to, so both must follow the
        // vector order.
        w.property(std::int32_t(k));
        w.record("Version", std::int32_t(101));
        w.record("Name", element.GetName());
        w.record("MappingInformationType", "ByVertice");
        w.record("ReferenceInformationType", "Direct");
        w.begin(data_name);
        // Flattens the elements as they are written: with width 4, two colours give 8 doubles, and
        // i = 7 reads component 3 of element 1.
        w.array<double>(data.size() * std::size_t(width),
                        [&](std::size_t i) { return values(data[i / std::size_t(width)], i % std::size_t(width)); });
        w.end();
        w.end();
    }
}

void write_geometry(Record_Writer& w, const FbxExportMesh& mesh, std::int64_t id) {
    w.begin("Geometry");
    w.property(id);
    w.property(object_name(mesh.GetName(), "Geometry"));
    w.property("Mesh");
    w.begin("Vertices");
    const std::vector<FbxVector4>& points = mesh.control_points();
    // The fourth component is dropped: i = 4 reads data[1] of point 1.
    w.array<double>(points.size() * 3, [&](std::size_t i) { return points[i / 3].data[i % 3]; });
    w.end();
    w.begin("PolygonVertexIndex");
    const std::vector<std::int32_t>& corners = mesh.polygon_vertices();
    w.array<std::int32_t>(corners.size(), [&](std::size_t i) { return corners[i]; });
    w.end();
    w.record("GeometryVersion", std::int32_t(124));
    write_elements(w, mesh.normals(), "LayerElementNormal", "Normals", 3,
                   [](const FbxVector4& v, std::size_t c) { return v.data[c]; });
    write_elements(w, mesh.colors(), "LayerElementColor", "Colors", 4, [](const FbxColor& v, std::size_t c) {
        return c == 0 ? v.red : c == 1 ? v.green : c == 2 ? v.blue : v.alpha;
    });
    write_elements(w, mesh.uvs(), "LayerElementUV", "UV", 2,
                   [](const FbxVector2& v, std::size_t c) { return v.data[c]; });
    // Layer n holds the n-th element of each kind.
    const std::size_t layers = std::max({mesh.normals().size(), mesh.colors().size(), mesh.uvs().size()});
    for (std::size_t n = 0; n < layers; n++) {
        w.begin("Layer");
        w.property(std::int32_t(n));
        w.record("Version", std::int32_t(100));
        const std::pair<const char*, std::size_t> kinds[] = {{"LayerElementNormal", mesh.normals().size()},
                                                             {"LayerElementColor", mesh.colors().size()},
                                                             {"LayerElementUV", mesh.uvs().size()}};
        for (const auto& [type, count] : kinds) {
            // With two normal elements and one UV element, layer 0 lists both kinds and layer 1
            // the normals alone.
            if (n >= count) continue;
            w.begin("LayerElement");
            w.record("Type", type);
            w.record("TypedIndex", std::int32_t(n));
            w.end();
        }
        w.end();
    }
    w.end();
}

void write_model(Record_Writer& w, const FbxExportMesh& mesh, std::int64_t id) {
    w.begin("Model");
    w.property(id);
    w.property(object_name(mesh.GetName(), "Model"));
    w.property("Mesh");
    w.record("Version", std::int32_t(232));
    w.begin("Properties70");
    p(w, "DefaultAttributeIndex", "int", "Integer", std::int32_t(0));
    w.end();
    w.record("Culling", "CullingOff");
    w.end();
}

void write_footer(Record_Writer& w) {
    w.bytes(footer_id, sizeof footer_id);
    // Zero padding to a multiple of 16 bytes, then the version and the closing bytes.
    const std::int64_t pad = (16 - w.position() % 16) % 16;
    static constexpr std::uint8_t zeros[120] = {};
    // At position 1000 this writes 8 bytes; at 1008, already a multiple of 16, it writes a full
    // 16, so the padding is never empty.
    w.bytes(zeros, std::size_t(pad == 0 ? 16 : pad));
    w.bytes(zeros, 4);
    w.value<std::uint32_t>(written_version);
    w.bytes(zeros, 120);
    w.bytes(footer_magic, sizeof footer_magic);
}

}  // namespace

// ---- Exporter ------------------------------------------------------------------------------------

bool FbxExporter::Initialize(FbxStream* stream, void* stream_data, int file_format, void*) {
    status_.Clear();
    // Dropped first, so that a failed Initialize leaves Export refusing to run instead of writing
    // to an earlier stream.
    stream_ = nullptr;
    if (!stream) {
        status_.SetCode(FbxStatus::eInvalidParameter, "No stream to write to");
        return false;
    }
    const int fbx_writer = FbxIOPluginRegistry().FindWriterIDByExtension("FBX");
    const int writer = file_format == -1 ? stream->GetWriterID() : file_format;
    // The -1 test covers a registry lookup and a stream that both give -1, which would otherwise
    // compare equal.
    if (writer != fbx_writer || writer == -1) {
        status_.SetCode(FbxStatus::eInvalidParameter, "The stream has no FBX writer");
        return false;
    }
    if (!stream->Open(stream_data)) {
        status_.SetCode(FbxStatus::eFailure, "The stream could not be opened");
        return false;
    }
    // Kept as a plain pointer, so the stream must outlive the last Export.
    stream_ = stream;
    return true;
}

bool FbxExporter::Export(const FbxExportScene& scene, bool) {
    if (!stream_) {
        status_.SetCode(FbxStatus::eFailure, "The exporter is not initialized");
        return false;
    }
    status_.Clear();
    const auto& meshes = scene.meshes();
    for (const auto& mesh : meshes) {
        // With at most 2^31 - 1 points the highest index is 2^31 - 2, whose end mark -(2^31 - 1)
        // still fits in an int32. Every mesh is checked before the first byte goes out.
        if (mesh->GetControlPointsCount() > std::numeric_limits<std::int32_t>::max()) {
            status_.SetCode(FbxStatus::eFailure, "A mesh has more control points than a document can index");
            return false;
        }
    }

    Record_Writer w(stream_, compression_threshold_);
    // Header: the signature, 0x1A 0x00 and the version.
    w.bytes(binary_signature.data(), binary_signature.size());
    w.value<std::uint8_t>(0x1a);
    w.value<std::uint8_t>(0x00);
    w.value<std::uint32_t>(written_version);

    write_header_extension(w);
    write_global_settings(w, scene.GetGlobalSettings());
    write_definitions(w, std::int32_t(meshes.size()));

    // Ids: model 2k + 1000, geometry 2k + 1001; the root is 0.
    w.begin("Objects");
    for (std::size_t k = 0; k < meshes.size() && w.ok(); k++) {
        // The first mesh gets geometry 1001 and model 1000, the second 1003 and 1002. The
        // Connections loop computes the same ids, so both must change together.
        write_geometry(w, *meshes[k], std::int64_t(2 * k + 1001));
        write_model(w, *meshes[k], std::int64_t(2 * k + 1000));
    }
    w.end();

    w.begin("Connections");
    for (std::size_t k = 0; k < meshes.size() && w.ok(); k++) {
        // The child comes first and the parent second: the model hangs under the root, then the
        // geometry under its model.
        w.record("C", "OO", std::int64_t(2 * k + 1000), std::int64_t(0));
        w.record("C", "OO", std::int64_t(2 * k + 1001), std::int64_t(2 * k + 1000));
    }
    w.end();

    w.bytes(null_record, sizeof null_record);
    write_footer(w);
    stream_->Flush();
    // Checked once here, since failed writes are silent until now. Bytes the stream accepted
    // before the failure are not taken back.
    if (!w.ok()) {
        status_.SetCode(FbxStatus::eFailure, w.too_large() ? "An array is too large for the document"
                                                           : "The stream refused the document's bytes");
        return false;
    }
    return true;
}

}  // namespace context::kit
