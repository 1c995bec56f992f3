// The import entry, its per-call context and the top-level reading procedure.
#include "context/import.h"

#include <bit>
#include <cstring>
#include <mutex>

namespace context {

namespace {

// Every import holds this for its whole duration: the kit is never used by two imports at once.
std::mutex import_mutex;

// The bridge's axis system: Z up, -Y front, right-handed.
const kit::FbxAxisSystem bridge_axis_system(kit::FbxAxisSystem::eZAxis, -kit::FbxAxisSystem::eParityOdd,
                                            kit::FbxAxisSystem::eRightHanded);

}  // namespace

Context::Context(const Log_Table* log_table, void* log_data, const Io_Table* io, void* io_data)
    : log(log_table, log_data), stream(io, io_data), io_usable_(io && io->read && io->size) {}

Context::~Context() {
    evaluator.reset();
    deformers.reset();
    for (Name_Counts& counts : name_counts) Name_Counts().swap(counts);
    Mesh_Indices().swap(mesh_indices);
    kit_meshes.release();
    bone_nodes.release();
    if (scene) scene->Destroy();
    if (manager) manager->Destroy();
}

bool Context::option(FBX_Import_Option bit) const {
    const int index = std::countr_zero(static_cast<u64>(bit));
    return index < IMPORT_OPTIONS && options[index];
}

Text Context::unique_name(Name_Kind kind, const char* text) {
    Heap_String name(text && *text ? text : "Unnamed");
    // "x (n)" is the shape of a generated name: a file's own becomes "x [n]".
    if (name.size() >= 2 && name.back() == ')') {
        const std::size_t open = name.rfind('(', name.size() - 2);
        if (open != Heap_String::npos) {
            name[open] = '[';
            name.back() = ']';
        }
    }
    Name_Counts& counts = name_counts[kind];
    const auto found = counts.find(name);
    if (found != counts.end()) {
        found->second++;
        return format_text("%s (%zu)", name.c_str(), static_cast<std::size_t>(found->second));
    }
    counts.emplace(name, 0);
    return format_text("%s", name.c_str());
}

bool Context::rd(u64 option_word, FBX_Scene* out) {
    // 1. A fresh manager.
    evaluator.reset();
    deformers.reset();
    record = out;
    if (manager) {
        if (scene) scene->Destroy();
        scene = nullptr;
        manager->Destroy();
        manager = nullptr;
    }
    manager = kit::FbxManager::Create();

    // 2. The importer, destroyed whatever happens next.
    kit::FbxImporter* importer = kit::FbxImporter::Create(manager, "QAM");
    if (!importer) {
        log.out_of_memory();
        return false;
    }
    struct Importer_Release {
        kit::FbxImporter* importer;
        ~Importer_Release() { importer->Destroy(); }
    } release{importer};

    // 3. The stream reads for the kit's FBX reader.
    stream.set_reader_mode(*manager->GetIOPluginRegistry());

    // 4. Open the document; the kit detects its form.
    importer->Initialize(io_usable_ ? &stream : nullptr, nullptr, -1, nullptr);
    if (importer->GetStatus().GetCode() != kit::FbxStatus::eSuccess) {
        log.error("Failed to initialize FBX importer: %s", importer->GetStatus().GetErrorString());
        return false;
    }

    // 5. A fresh kit scene.
    if (scene) scene->Destroy();
    scene = kit::FbxScene::Create(manager, "QAM");

    // 6. Import.
    if (!importer->Import(scene)) {
        log.error("Failed to import FBX: %s", importer->GetStatus().GetErrorString());
        return false;
    }

    // 7. The bridge's axis system.
    if (!(scene->GetGlobalSettings().GetAxisSystem() == bridge_axis_system)) bridge_axis_system.ConvertScene(scene);

    // 8. Metres: the kit scene keeps its unit; the passes scale by unit_scale.
    out->units = Meters;
    out->ref_count = 0;
    unit_scale = static_cast<float>(
        scene->GetGlobalSettings().GetSystemUnit().GetConversionFactorTo(kit::FbxSystemUnit::m));

    // 9. The options.
    for (int bit = 0; bit < IMPORT_OPTIONS; bit++) options[bit] = (option_word >> bit) & 1;

    // 10. The animation list comes before anything that reads animated values.
    if (option(Import_Animations) && !rd_animations(out)) return false;

    // 11. Exactly one model.
    FBX_Model* model = out->tail.models.append();
    if (!model) {
        log.out_of_memory();
        return false;
    }

    // 12. Meshes.
    if (option(Import_Meshes)) {
        if (!collect_meshes()) return false;
        if (!rd_all_meshes(model, true)) return false;
    }

    // 13 to 15. Skeletal animation, lights, cameras.
    if (!rd_skeletal_animations(out, model)) return false;
    if (!rd_lights(out)) return false;
    if (option(Import_Cameras)) return rd_cameras(out);
    return true;
}

// ---- Entry -------------------------------------------------------------------------------------

FBX_Scene* fbx_import(const Log_Table* log, void* log_data, const Io_Table* io, void* io_data, u64 options) {
    std::lock_guard<std::mutex> lock(import_mutex);
    FBX_Scene* result = nullptr;
    try {
        Context context(log, log_data, io, io_data);
        result = new_scene();
        if (!result) {
            context.log.out_of_memory();
            return nullptr;
        }
        if (!context.rd(options, result)) {
            fbx_free_scene(result);
            return nullptr;
        }
        publish_views(result);
        return result;
    } catch (...) {
        // Abandoned (an allocation the kit or a container could not make): nothing is logged.
        fbx_free_scene(result);
        return nullptr;
    }
}

}  // namespace context
