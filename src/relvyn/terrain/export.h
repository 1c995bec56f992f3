#pragma once
// Export items: one record per export in flight (an image or a mesh of an export node), owned by the
// application's export context. This header holds the records and the preparation of an image item
// (writer, formats, size and copy flags from the node's options and the file name). Main thread only,
// except the mesh job's hand-over from `Writing` to `Done` under the item's mutex.
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "core/types.h"
#include "qam/image.h"
#include "qam/qam.h"
#include "qri/promise.h"
#include "qri/staging.h"
#include "qri/types.h"
#include "relvyn/app/app.h"
#include "relvyn/nodes/node_export.h"

namespace qri {
struct Texture;
struct Transfer;
}  // namespace qri

namespace relvyn::terrain {
struct Terrain_Context;
}

namespace relvyn {

enum class Export_Status : u64 { Processing = 0, Downloading = 1, Writing = 2, Done = 3 };

// The copy program's variant bits (0-6) and the two flags passed as uniforms.
enum Image_Flag : u16 {
    MERCATOR = 1u << 0,
    INPUT_UNORM16 = 1u << 1,
    INPUT_RGBA = 1u << 2,
    INPUT_SPLIT = 1u << 3,
    OUTPUT_RGBA = 1u << 4,
    OUTPUT_FLOAT = 1u << 5,
    OUTPUT_HALF = 1u << 6,
    ALPHA = 1u << 7,
    SRGB = 1u << 8,
};
inline constexpr u16 IMAGE_FLAG_VARIANT_MASK = 0x7f;

// Which record an item is: the common head is followed by the mesh or the image part.
enum class Export_Variant : u8 { None = 0, Mesh = 1, Image = 2 };

struct Export_Item {
    Export_Context* ctx = nullptr;
    u64 node_id = 0;
    std::string filename;
    std::atomic<Export_Status> status{Export_Status::Processing};
    std::mutex mutex;                 // guards the mesh job's hand-over from Writing to Done
    std::condition_variable cond;     // signalled when the mesh job stores Done
    qri::Promise_Group promises;      // the downloads the item waits for
    i64 tick = 0;                     // raw monotonic nanoseconds at the start of the current phase
    bool download_failed = false;     // one of the item's downloads failed: nothing of it is written
    std::string failure;              // why the item ended without its file, as logged; empty otherwise
    Export_Variant variant = Export_Variant::None;

    virtual ~Export_Item() = default;
};

struct Export_Item_Image : Export_Item {
    qri::Texture* texture = nullptr;    // "Export: Copy"; owned
    qri::Transfer* transfer = nullptr;  // owned until the download was seen complete
    std::span<u8> transfer_data;        // the transfer's staging bytes; never freed here
    qam::Resource* resource = nullptr;  // the pending write request; handed back with `dispose`
    std::array<u32, 2> size{};
    std::string_view writer;  // "PNG", "JPG", "TGA", "EXR", "HDR", "RAW", or empty
    qri::Texture_Format texture_format = qri::Texture_Format::R_UNORM16;
    qam::Image_Format image_format = qam::Image_Format::R_UNORM16;
    u16 flags = 0;
};

struct Export_Item_Mesh : Export_Item {
    std::array<qri::Texture*, 2> height_textures{};
    std::array<qri::Texture*, 2> color_textures{};
    std::array<qri::Transfer*, 2> transfers{};
    std::array<std::span<u8>, 2> transfer_data{};
    std::array<std::string, 2> data;  // CPU copies of the downloads
    std::array<u32, 2> size{};
    bool planet = false;
    bool srgb = false;
    f32 meters_per_pixel = 0;
    f32 scale = 0;
    nodes::Length_Units length_units = nodes::Length_Units::Millimeters;
    std::array<u32, 3> terrain_size{};  // meters along x, y, z
    f32 displacement = 0;
    f32 radius = 0;
    bool water = false;
    f32 water_height = 0;
    std::array<f32, 3> water_color{};
    // The mesh job's outcome, stored with `Done`: why no file was written, empty when it was.
    std::string mesh_failure;
};

// The file name's extension: scanning back from the end, a "/" means none, the first "." starts it
// (dot included). Upper-cased.
std::string export_extension(std::string_view filename);

// Fills the common head of a new item (context, node, file name, status Processing, the tick of its
// creation) and appends it to the context's items, which own it from then on.
void export_item_init(Export_Item* item, Export_Context* ctx, u64 node_id, std::string_view filename);
// Releases what the item holds (a running mesh job is waited for first; a pending image write is
// handed back without waiting) and deletes the record.
void export_item_fini(Export_Item* item);

// Decides writer, formats, size and copy flags of an image item from the options and the terrain's
// work resolution. The item's file name must be set.
void image_item_init(Export_Item_Image* item, const terrain::Terrain_Context* terrain,
                     nodes::Reduction_Mode reduction_mode, nodes::Heightmap_Snap_Mode snap_mode,
                     nodes::Heightmap_UE_Section_Size section_size, bool planet, bool mercator, bool png16,
                     bool srgb, bool alpha, bool rgba, bool input_unorm16, bool input_split);

// The same decision from a work resolution given directly (what `image_item_init` uses).
void image_item_init_sized(Export_Item_Image* item, std::array<u32, 2> work_resolution,
                           nodes::Reduction_Mode reduction_mode, nodes::Heightmap_Snap_Mode snap_mode,
                           nodes::Heightmap_UE_Section_Size section_size, bool planet, bool mercator, bool png16,
                           bool srgb, bool alpha, bool rgba, bool input_unorm16, bool input_split);

}  // namespace relvyn

namespace relvyn {

// Makes the item an export node's request asks for (an image item for the four image kinds, a mesh
// item for Export Mesh) and appends it to the context's items; the mesh item's GPU fields stay empty.
Export_Item* export_item_create(Export_Context* ctx, const terrain::Terrain_Context* terrain,
                                const nodes::Export_Request& request);

// The procedure the export nodes hand their requests to (`nodes::set_export_start_proc`), with the
// export context as user data; it reads the terrain engine's current context. False without one.
bool export_start_proc(void* user, const nodes::Export_Request& request);

}  // namespace relvyn

namespace qri {
struct Program;
struct Technique_Configuration;
}

namespace relvyn {

// The ready program of the "capture_copy" variant for the item's flags (bits 0 to 6), or null when
// there is none or it is not built yet; the driver then asks again on a later frame.
qri::Program* image_item_get_program(Export_Item_Image* item);

// The program of a capture configuration at `index` (GENERAL: its one program for 0; VARIANT and
// SEQUENCE: the program at the index; PERMUTE: the first whose specialization flags equal the index),
// evaluated on the context's render interface: null when there is none or it is not usable yet.
qri::Program* export_config_program(Export_Context* ctx, qri::Technique_Configuration* config, u64 index);

// The current output texture of the node linked to input `index` (the first link's output pin, its
// texture data entry, the texture at `currentOutTexture`), or null when the input is not linked or the
// upstream slot has no texture.
qri::Texture* export_linked_texture(graph::Node* node, usize index);

// Records the download of level 0 of `texture` into `transfer` as the download of that whole level's
// region: the backend copies a region while it replays the command, so the bytes are there for the
// next frame, where a whole-level download waits 120 frames for its read-back buffer (two minutes while
// a frame takes a second). The bytes land where a whole-level download puts them.
qri::Transfer_Result export_download(qri::Texture* texture, qri::Transfer* transfer);

// ---- Mesh readback --------------------------------------------------------------------------------

// The "capture_mesh" variants: the flat terrain's and the planet's.
inline constexpr u64 CAPTURE_MESH_HEIGHTMAP = 0;
inline constexpr u64 CAPTURE_MESH_PLANET = 1;

// Whether every program the item's readback needs is usable: the flat variant of "capture_mesh" for a
// terrain; for a planet its planet variant, then "capture_planet_normal", then
// "capture_planet_resample", evaluated in this order up to the first that is not.
bool mesh_item_programs_ready(Export_Item_Mesh* item);

// Creates the item's textures and transfers at the heightmap input's size, records the readback passes
// (one for a terrain, three for a planet) and the downloads, their promises in the item's `promises`.
// False when nothing of the readback was recorded: `reason` then says why ("no input texture", "GPU
// objects unavailable" with everything made so far released and the item untouched, or "readback not
// recorded"). Main thread; the programs must be usable.
bool mesh_item_process(graph::Node* node, Export_Item_Mesh* item, std::string_view* reason = nullptr);

// The mesh branch's two steps (installed in the driver from the start): `Processing` waits for the
// programs, then starts the readback; `Downloading` copies the downloaded bytes into `data`, forgets the
// transfers and queues `write_planet` on the export context's task system.
void mesh_export_process(graph::Node* node, Export_Item_Mesh* item);
void mesh_export_download(Export_Item_Mesh* item);

}  // namespace relvyn

namespace relvyn {

struct App_Hooks;

// Ends the item without its file: logs "Export of '<file name>' failed: <reason>" at Error, keeps the
// reason in the item's `failure` and sets `Done`. Every path that ends an item without writing its file
// goes through here (the mesh job's failures are logged and kept when the driver releases the item).
void export_item_fail(Export_Item* item, std::string_view reason);

// What the user is told, at the node's export row and the panel's Export button, of an item that ended
// without its file for `reason` (the logged one): a short text saying what to do about it.
std::string export_failure_notice(const Export_Item* item, std::string_view reason);

// The mesh branch of the driver, installed by the mesh export. Unset, a mesh item ends as failed.
struct Export_Mesh_Branch {
    // `Processing`, the node found: leaves the item in `Processing`, or sets `Downloading` or `Done`.
    void (*process)(graph::Node* node, Export_Item_Mesh* item) = nullptr;
    // `Downloading`, once the item's downloads completed without failure and `Writing` was set: takes
    // the downloaded bytes and starts the job that stores `Done`.
    void (*download)(Export_Item_Mesh* item) = nullptr;
};
// Installs the branch and returns the one it replaces.
Export_Mesh_Branch set_export_mesh_branch(Export_Mesh_Branch branch);

// The per-frame driver: every item moves on by at most one state (an image item that fails right after
// its download was seen complete ends in the same pass); finished items clear their node's
// `exporting` flag and are released and removed, the others keeping their order. Main thread.
void export_update(Export_Context* ctx, terrain::Terrain_Context* terrain);
// Another project replaced the one whose nodes the items export: they name no node any more. An item
// still waiting for its node ends as one whose node was deleted; one that is downloading or writing
// finishes its file, and no node of the new project (whose ids may be the same) hears of it.
void export_forget_project(Export_Context* ctx);
// The same over the application's export context.
void export_update(terrain::Terrain_Context* terrain);

// Puts the export into the program: the start procedure of the export nodes (over the application's
// export context), the frame's export update and the shutdown's item release.
void install_export_hooks(App_Hooks& hooks);

}  // namespace relvyn
