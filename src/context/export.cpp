// The export entry and the top-level writing procedure: every mesh of the scene under the document's
// root, its transform baked into its vertices.
#include <cstring>

#include "context/import.h"
#include "context/math.h"

namespace context {

namespace {

// Centimetres per unit of each FBX_Units value; anything else is metres.
double centimetres_per_unit(i32 units) {
    switch (units) {
    case Meters: return 100;
    case Millimeters: return 0.1;
    case Centimeters: return 1;
    case Kilometers: return 100000;
    case Inches: return 2.54;
    case Feet: return 30.48;
    default: return 100;
    }
}

}  // namespace

bool Context::wr(u64, const FBX_Scene* in) {
    // 1. A fresh manager and the exporter, destroyed on every path from here.
    if (manager) {
        if (scene) scene->Destroy();
        scene = nullptr;
        manager->Destroy();
        manager = nullptr;
    }
    manager = kit::FbxManager::Create();
    std::unique_ptr<kit::FbxExporter> exporter(new (std::nothrow) kit::FbxExporter("QAM"));
    if (!exporter) {
        log.out_of_memory();
        return false;
    }
    exporter->SetCompressionThreshold(compression_threshold);

    // 2. The stream writes for the kit's FBX writer.
    stream.set_writer_mode(*manager->GetIOPluginRegistry());
    exporter->Initialize(&stream, nullptr, -1, nullptr);
    if (exporter->GetStatus().GetCode() != kit::FbxStatus::eSuccess) {
        log.error("Failed to initialize FBX exporter: %s", exporter->GetStatus().GetErrorString());
        return false;
    }

    // 3. A fresh export scene.
    export_scene = std::make_unique<kit::FbxExportScene>("QAM");

    // 5. Unit and axis system (the data is declared to be in it, not converted).
    kit::FbxGlobalSettings& settings = export_scene->GetGlobalSettings();
    settings.SetSystemUnit(kit::FbxSystemUnit(centimetres_per_unit(in->units)));
    settings.SetAxisSystem(
        kit::FbxAxisSystem(kit::FbxAxisSystem::eZAxis, -kit::FbxAxisSystem::eParityOdd, kit::FbxAxisSystem::eRightHanded));

    // 6. Every mesh of every model.
    for (i64 m = 0; m < in->models.count; m++) {
        const FBX_Model& model = in->models.data[m];
        for (i64 k = 0; k < model.meshes.count; k++) {
            const FBX_Mesh& mesh = model.meshes.data[k];
            const FBX_Vertices* v = mesh.vertices;
            // 6.1 Nothing to draw: left out silently.
            if (mesh.indices.count <= 0 || !v || v->positions.count <= 0) continue;

            // 6.2, 6.3 The mesh's name, unique among this export's mesh instances.
            const Heap_String own(mesh.name.data ? mesh.name.data : "", mesh.name.data ? std::size_t(mesh.name.count) : 0);
            const Text unique = unique_name(Name_Mesh_Instance, own.c_str());
            if (!unique.ok) {
                log.out_of_memory();
                return false;
            }
            const char* name = unique.data;
            const i64 count = v->positions.count;

            // 6.4 Control points.
            kit::FbxExportMesh* out = export_scene->AddMeshNode(name);
            out->InitControlPoints(count);
            kit::FbxVector4* points = out->GetControlPoints();

            // 6.5 The elements. A view whose count differs from the positions' would be read past
            // its end (or leave points without values): it is left out.
            const float4* normals = nullptr;
            kit::FbxVector4* normal_out = nullptr;
            if (v->normals.count > 0) {
                if (v->normals.count != count) {
                    log.warning("Mesh '%s' has %lld positions but %lld normals; its normals are not written", name,
                                (long long)count, (long long)v->normals.count);
                } else {
                    auto* element = out->CreateElementNormal();
                    element->GetDirectArray().Resize(std::size_t(count));
                    normal_out = element->GetDirectArray().GetLocked();
                    normals = v->normals.data;
                }
            }
            const float4* colors = nullptr;
            kit::FbxColor* color_out = nullptr;
            if (v->colors.count > 0) {
                if (v->colors.count != count) {
                    log.warning("Mesh '%s' has %lld positions but %lld colors; its colors are not written", name,
                                (long long)count, (long long)v->colors.count);
                } else {
                    auto* element = out->CreateElementVertexColor();
                    element->GetDirectArray().Resize(std::size_t(count));
                    color_out = element->GetDirectArray().GetLocked();
                    colors = v->colors.data;
                }
            }
            const float2* uvs[4] = {};
            kit::FbxVector2* uv_out[4] = {};
            for (int c = 0; c < 4; c++) {
                if (v->uvs[c].count <= 0) continue;
                if (v->uvs[c].count != count) {
                    log.warning("Mesh '%s' has %lld positions but %lld UVs in channel %d; the channel is not written",
                                name, (long long)count, (long long)v->uvs[c].count, c);
                    continue;
                }
                auto* element = out->CreateElementUV("uv");
                element->GetDirectArray().Resize(std::size_t(count));
                uv_out[c] = element->GetDirectArray().GetLocked();
                uvs[c] = v->uvs[c].data;
            }

            // 6.6 One pass over the vertices.
            const FBX_Transform& t = mesh.transform;
            for (i64 i = 0; i < count; i++) {
                const float4 p = transform_point(t, v->positions.data[i]);
                points[i] = {{double(p.x), double(p.y), double(p.z), double(p.w)}};
                if (normals) {
                    const float4 n = normalize3(rotate(t.rotation, normals[i]));
                    normal_out[i] = {{double(n.x), double(n.y), double(n.z), double(n.w)}};
                }
                if (colors) {
                    const float4 c = colors[i];
                    color_out[i] = {double(c.x), double(c.y), double(c.z), double(c.w)};
                }
                for (int c = 0; c < 4; c++)
                    if (uvs[c]) uv_out[c][i] = {{double(uvs[c][i].x), double(uvs[c][i].y)}};
            }

            // 6.8 Triangles. One that names a point the mesh does not have is skipped.
            i64 skipped = 0;
            const i64 whole = mesh.indices.count - mesh.indices.count % 3;
            for (i64 j = 0; j < whole; j += 3) {
                const u32* corner = mesh.indices.data + j;
                if (i64(corner[0]) >= count || i64(corner[1]) >= count || i64(corner[2]) >= count) {
                    skipped++;
                    continue;
                }
                out->BeginPolygon();
                for (int c = 0; c < 3; c++) out->AddPolygon(corner[c]);
                out->EndPolygon();
            }
            if (skipped)
                log.warning("Mesh '%s' has %lld triangles with an index past its %lld positions; they are skipped",
                            name, (long long)skipped, (long long)count);
        }
    }

    // 7. Write.
    const bool ok = exporter->Export(*export_scene);
    if (!ok) log.error("Failed to export FBX: %s", exporter->GetStatus().GetErrorString());
    // 8. The exporter goes with its holder.
    return ok;
}

bool fbx_export_with(const Log_Table* log, void* log_data, const Io_Table* io, void* io_data, const FBX_Scene* scene,
                     u64 options, u64 compression_threshold) {
    if (!scene || !io || !io->write) return false;
    try {
        Context context(log, log_data, io, io_data);
        context.compression_threshold = std::size_t(compression_threshold);
        return context.wr(options, scene);
    } catch (...) {
        // An allocation the kit could not make: the export is abandoned.
        return false;
    }
}

bool fbx_export(const Log_Table* log, void* log_data, const Io_Table* io, void* io_data, const FBX_Scene* scene,
                u64 options) {
    return fbx_export_with(log, log_data, io, io_data, scene, options, 128);
}

}  // namespace context
