// EXR through OpenEXR's core C library. The library never opens a file: it calls back into the
// program for every read, write and size query, at absolute offsets of the request's stream.
//
// Writing: scanline parts with PIZ compression; a layer of n channels gives the channels R, G, B, A
// (the first n), named with the bare letter when the layer is "main" or has a part of its own, and
// "<layer>.<letter>" otherwise. Reading: every channel named R, G, B, A or Y is grouped by the text
// before its last dot (bare names form the group "main", or in a file of several parts the group
// named after their part), and each group with a usable set of channels becomes one layer.
#include <openexr.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "qam/formats_internal.h"
#include "qio/qio.h"

namespace qam {

namespace {

static_assert(sizeof(exr_context_initializer_t) == 104, "the initializer with flags");

constexpr u64 FLAG_GPU = 2;
constexpr u64 FLAG_ONE_PART_PER_LAYER = 4;
constexpr u64 FLAG_TRANSFORM = 16;
constexpr int EXR_MAX_SIZE = 16384;
constexpr char LETTERS[4] = {'R', 'G', 'B', 'A'};

// The user data of the library's stream callbacks, for one read or write.
struct EXR_Stream {
    core::Context context;  // the caller's, for the callbacks, which the library calls
    qio::Stream* stream = nullptr;
    qts::Mutex mutex;       // the library may call concurrently; the stream serves one at a time
    bool* destroyed = nullptr;  // set when the library frees this record
};

int64_t exr_stream_read(exr_const_context_t, void* user, void* buffer, uint64_t size, uint64_t offset,
                        exr_stream_error_func_ptr_t) {
    auto* s = static_cast<EXR_Stream*>(user);
    std::lock_guard lock(s->mutex);
    auto* dst = static_cast<u8*>(buffer);
    u64 done = 0;
    while (done < size) {
        u64 n = qio::stream_read_at(s->stream, dst + done, size - done, offset + done);
        if (n == 0) break;  // the end of the file; the stream is not good any more
        done += n;
    }
    return static_cast<int64_t>(done);
}

int64_t exr_stream_size(exr_const_context_t, void* user) {
    auto* s = static_cast<EXR_Stream*>(user);
    std::lock_guard lock(s->mutex);
    auto size = qio::stream_size(s->stream);
    if (!size.ok || size.value > static_cast<u64>(INT64_MAX)) return -1;
    return static_cast<int64_t>(size.value);
}

int64_t exr_stream_write(exr_const_context_t, void* user, const void* buffer, uint64_t size, uint64_t offset,
                         exr_stream_error_func_ptr_t) {
    auto* s = static_cast<EXR_Stream*>(user);
    std::lock_guard lock(s->mutex);
    const auto* src = static_cast<const u8*>(buffer);
    u64 done = 0;
    while (done < size) {
        u64 n = qio::stream_write_at(s->stream, src + done, size - done, offset + done);
        if (n == 0) break;  // the stream is not good any more
        done += n;
    }
    return static_cast<int64_t>(done);
}

void destroy_fn(exr_const_context_t, void* user, int) {
    auto* s = static_cast<EXR_Stream*>(user);
    if (s->destroyed) *s->destroyed = true;
    delete s;
}

// The library's context and its stream record, with `exr_finish` on every way out.
struct EXR_Session {
    exr_context_t ctxt = nullptr;
    EXR_Stream* stream = nullptr;
    bool destroyed = false;
    std::string file_name;  // only for the library's messages

    ~EXR_Session() {
        if (ctxt) exr_finish(&ctxt);
        // A context that was never made never calls the destroy procedure.
        if (!destroyed) delete stream;
    }

    // Ends the library's work, reporting whether its last writes succeeded.
    bool finish() {
        exr_result_t rv = exr_finish(&ctxt);
        ctxt = nullptr;
        return rv == EXR_ERR_SUCCESS;
    }

    bool prepare(qio::Stream* s, exr_context_initializer_t* init) {
        stream = new (std::nothrow) EXR_Stream();
        if (!stream) return false;
        stream->context = core::context();
        stream->stream = s;
        stream->destroyed = &destroyed;
        file_name = s->path;

        *init = exr_context_initializer_t{};
        init->size = sizeof(exr_context_initializer_t);
        init->user_data = stream;
        init->read_fn = exr_stream_read;
        init->size_fn = exr_stream_size;
        init->write_fn = exr_stream_write;
        init->destroy_fn = destroy_fn;
        init->alloc_fn = scratch_allocate;
        init->free_fn = scratch_free;
        init->max_image_width = EXR_MAX_SIZE;
        init->max_image_height = EXR_MAX_SIZE;
        init->max_tile_width = 0;
        init->max_tile_height = 0;
        init->zip_level = -2;
        init->dwa_quality = -1.0f;
        init->flags = 0;
        return true;
    }
};

bool exr_format_component(Image_Format format, exr_pixel_type_t* type) {
    switch (format_info(format).component) {
    case Image_Component::F16: *type = EXR_PIXEL_HALF; return true;
    case Image_Component::F32: *type = EXR_PIXEL_FLOAT; return true;
    case Image_Component::U32: *type = EXR_PIXEL_UINT; return true;
    default: return false;
    }
}

// Channel `letter` of a layer: the bare letter when the layer has a part of its own or is "main",
// otherwise "<layer>.<letter>".
std::string exr_channel_name(const Image_Layer* layer, char letter, bool one_layer_per_part) {
    if (one_layer_per_part || layer->name == "main") return std::string(1, letter);
    std::string name = layer->name;
    name += '.';
    name += letter;
    return name;
}

// Points the coder's channels of one layer at the layer's rows from `y` on. `names[c]` is the
// channel name of the layer's channel c. Every channel of the layer must be found, with elements
// the size of the layer's.
bool bind_layer(exr_coding_channel_info_t* channels, int count, const Image_Layer* layer, const std::string* names,
                i64 y, int pixel_type, bool decode) {
    const Image_Format_Info& info = format_info(layer->format);
    i64 n = info.channels;
    if (n < 1 || n > 4) return true;
    i64 e = info.bits / n / 8;
    i64 width = layer->size.width;
    for (i64 c = n - 1; c >= 0; c--) {
        exr_coding_channel_info_t* found = nullptr;
        for (int k = 0; k < count; k++) {
            if (channels[k].channel_name && names[c] == channels[k].channel_name) {
                found = &channels[k];
                break;
            }
        }
        if (!found) return false;
        // The coder must never step past the layer: its rows are at most the layer's width, and
        // the values are converted to (decoding) or taken as (encoding) the layer's type.
        if (found->width > width) return false;
        if (!decode && found->data_type != pixel_type) return false;
        found->user_data_type = static_cast<uint16_t>(pixel_type);
        found->user_bytes_per_element = static_cast<int16_t>(e);
        found->user_pixel_stride = static_cast<int32_t>(n * e);
        found->user_line_stride = static_cast<int32_t>(n * e * width);
        u8* at = layer->data.data() + e * (c + y * n * width);
        if (decode) {
            found->decode_to_ptr = at;
        } else {
            found->encode_from_ptr = at;
        }
    }
    return true;
}

// ---- Writing -----------------------------------------------------------------------------------

struct Part_Pair {
    const Image_Layer* layer;
    int part;
};

bool encode_part(exr_context_t ctxt, const Image* image, const Part_Pair& pair, bool per_part) {
    exr_chunk_info_t cinfo{};
    exr_encode_pipeline_t encoder = EXR_ENCODE_PIPELINE_INITIALIZER;
    if (exr_write_scanline_chunk_info(ctxt, pair.part, 0, &cinfo) != EXR_ERR_SUCCESS) return false;
    if (exr_encoding_initialize(ctxt, pair.part, &cinfo, &encoder) != EXR_ERR_SUCCESS) return false;
    bool ok = exr_encoding_choose_default_routines(ctxt, pair.part, &encoder) == EXR_ERR_SUCCESS;
    int32_t lines = 0;
    ok = ok && exr_get_scanlines_per_chunk(ctxt, pair.part, &lines) == EXR_ERR_SUCCESS && lines > 0;
    i64 height = pair.layer->size.height;
    for (i64 y = 0; ok && y < height; y += lines) {
        ok = exr_write_scanline_chunk_info(ctxt, pair.part, static_cast<int>(y), &cinfo) == EXR_ERR_SUCCESS &&
             exr_encoding_update(ctxt, pair.part, &cinfo, &encoder) == EXR_ERR_SUCCESS;
        auto bind = [&](const Image_Layer* layer) {
            exr_pixel_type_t type{};
            bool typed = exr_format_component(layer->format, &type);
            std::string names[4];
            for (int c = 0; c < 4; c++) names[c] = exr_channel_name(layer, LETTERS[c], per_part);
            return bind_layer(encoder.channels, encoder.channel_count, layer, names, y, typed ? type : -1, false);
        };
        if (per_part) {
            ok = ok && bind(pair.layer);
        } else {
            for (const Image_Layer* layer : image->layers) ok = ok && bind(layer);
        }
        ok = ok && exr_encoding_run(ctxt, pair.part, &encoder) == EXR_ERR_SUCCESS;
    }
    if (exr_encoding_destroy(ctxt, &encoder) != EXR_ERR_SUCCESS) ok = false;
    return ok;
}

}  // namespace

bool image_write_exr(Context*, qio::Stream* dst, void* data, u64 flags) {
    const auto* image = static_cast<const Image*>(data);
    if (!image_first_layer(image)) return false;  // like every image writer
    bool per_part = (flags & FLAG_ONE_PART_PER_LAYER) != 0;

    // One part has one data window: every layer that puts channels into it must have its size, or
    // the coder would walk past the smaller layers' pixels.
    if (!per_part && !image->layers.empty()) {
        Image_Size size = image->layers.front()->size;
        for (const Image_Layer* layer : image->layers) {
            exr_pixel_type_t type;
            if (exr_format_component(layer->format, &type) && layer->size != size) return false;
        }
    }

    // The library's chunk buffers and records come from the write's arena (formats_internal.h); the
    // session, declared after it, ends first.
    const Scratch_Arena scratch;
    EXR_Session session;
    exr_context_initializer_t init;
    if (!session.prepare(dst, &init)) return false;
    if (exr_start_write(&session.ctxt, session.file_name.c_str(), EXR_WRITE_FILE_DIRECTLY, &init) != EXR_ERR_SUCCESS) {
        return false;
    }
    if (exr_set_longname_support(session.ctxt, 1) != EXR_ERR_SUCCESS) return false;

    std::vector<Part_Pair> pairs;
    for (const Image_Layer* layer : image->layers) {
        int part = -1;
        if (per_part || pairs.empty()) {
            const char* part_name = per_part ? layer->name.c_str() : "Tollwick";
            if (exr_add_part(session.ctxt, part_name, EXR_STORAGE_SCANLINE, &part) != EXR_ERR_SUCCESS) return false;
            if (exr_initialize_required_attr_simple(session.ctxt, part, static_cast<int32_t>(layer->size.width),
                                                    static_cast<int32_t>(layer->size.height),
                                                    EXR_COMPRESSION_PIZ) != EXR_ERR_SUCCESS) {
                return false;
            }
            pairs.push_back({layer, part});
        } else {
            part = pairs.front().part;
        }
        exr_pixel_type_t type;
        if (!exr_format_component(layer->format, &type)) continue;
        i64 n = format_info(layer->format).channels;
        for (i64 c = n - 1; c >= 0; c--) {
            std::string name = exr_channel_name(layer, LETTERS[c], per_part);
            if (exr_add_channel(session.ctxt, part, name.c_str(), type, EXR_PERCEPTUALLY_LOGARITHMIC, 1, 1) !=
                EXR_ERR_SUCCESS) {
                return false;
            }
        }
    }
    if (exr_write_header(session.ctxt) != EXR_ERR_SUCCESS) return false;

    for (const Part_Pair& pair : pairs) {
        if (!encode_part(session.ctxt, image, pair, per_part)) return false;
    }
    return session.finish();
}

// ---- Reading -----------------------------------------------------------------------------------

namespace {

enum Channel_Bit : u8 { BIT_R = 1, BIT_G = 2, BIT_B = 4, BIT_A = 8, BIT_Y = 16 };

struct EXR_Layer_Group {
    std::string name;    // the layer's name
    std::string prefix;  // the channels' names before the last dot; empty for bare names
    int part = 0;
    int pixel_type = EXR_PIXEL_HALF;  // of the first channel met
    i64 width = 0;
    i64 height = 0;
    u8 channels = 0;  // Channel_Bit set
    Image_Layer* layer = nullptr;
};

bool group_format(const EXR_Layer_Group& g, Image_Format* out) {
    static constexpr Image_Format formats[3][4] = {
        {Image_Format::R_U32, Image_Format::RG_U32, Image_Format::RGB_U32, Image_Format::RGBA_U32},
        {Image_Format::R_F16, Image_Format::RG_F16, Image_Format::RGB_F16, Image_Format::RGBA_F16},
        {Image_Format::R_F32, Image_Format::RG_F32, Image_Format::RGB_F32, Image_Format::RGBA_F32},
    };
    int n = 0;
    switch (g.channels) {
    case BIT_R:
    case BIT_Y: n = 1; break;
    case BIT_R | BIT_G: n = 2; break;
    case BIT_R | BIT_G | BIT_B: n = 3; break;
    case BIT_R | BIT_G | BIT_B | BIT_A: n = 4; break;
    default: return false;
    }
    if (g.pixel_type < 0 || g.pixel_type > 2) return false;
    *out = formats[g.pixel_type][n - 1];
    return true;
}

bool decode_group(exr_const_context_t ctxt, const EXR_Layer_Group& g) {
    int32_t lines = 0;
    if (exr_get_scanlines_per_chunk(ctxt, g.part, &lines) != EXR_ERR_SUCCESS || lines <= 0) return false;
    exr_chunk_info_t cinfo{};
    if (exr_read_scanline_chunk_info(ctxt, g.part, 0, &cinfo) != EXR_ERR_SUCCESS) return false;
    exr_decode_pipeline_t decoder = EXR_DECODE_PIPELINE_INITIALIZER;
    if (exr_decoding_initialize(ctxt, g.part, &cinfo, &decoder) != EXR_ERR_SUCCESS) return false;
    bool ok = exr_decoding_choose_default_routines(ctxt, g.part, &decoder) == EXR_ERR_SUCCESS;

    std::string names[4];
    for (int c = 0; c < 4; c++) {
        char letter = g.channels == BIT_Y ? 'Y' : LETTERS[c];
        names[c] = g.prefix.empty() ? std::string(1, letter) : g.prefix + "." + letter;
    }
    for (i64 y = 0; ok && y < g.height; y += lines) {
        ok = exr_read_scanline_chunk_info(ctxt, g.part, static_cast<int>(y), &cinfo) == EXR_ERR_SUCCESS &&
             exr_decoding_update(ctxt, g.part, &cinfo, &decoder) == EXR_ERR_SUCCESS;
        // The chunk's rows land from row y on; a chunk reaching past the layer is refused.
        ok = ok && decoder.chunk.height >= 0 && decoder.chunk.height <= g.height - y;
        if (!ok) break;
        for (int k = 0; k < decoder.channel_count; k++) decoder.channels[k].decode_to_ptr = nullptr;
        ok = bind_layer(decoder.channels, decoder.channel_count, g.layer, names, y, g.pixel_type, true) &&
             exr_decoding_run(ctxt, g.part, &decoder) == EXR_ERR_SUCCESS;
    }
    if (exr_decoding_destroy(ctxt, &decoder) != EXR_ERR_SUCCESS) ok = false;
    return ok;
}

}  // namespace

Read_Result image_read_exr(Context* ctx, qio::Stream* stream, u64 flags) {
    EXR_Session session;
    exr_context_initializer_t init;
    if (!session.prepare(stream, &init)) return {};
    if (exr_start_read(&session.ctxt, session.file_name.c_str(), &init) != EXR_ERR_SUCCESS) return {};
    int parts = 0;
    if (exr_get_count(session.ctxt, &parts) != EXR_ERR_SUCCESS) return {};

    std::vector<EXR_Layer_Group> groups;
    for (int p = 0; p < parts; p++) {
        const exr_attr_chlist_t* list = nullptr;
        if (exr_get_channels(session.ctxt, p, &list) != EXR_ERR_SUCCESS || !list) return {};
        exr_attr_box2i_t window{};
        if (exr_get_data_window(session.ctxt, p, &window) != EXR_ERR_SUCCESS) return {};
        i64 width = static_cast<i64>(window.max.x) - window.min.x + 1;
        i64 height = static_cast<i64>(window.max.y) - window.min.y + 1;
        if (width < 1 || height < 1 || width > EXR_MAX_SIZE || height > EXR_MAX_SIZE) return {};

        // Bare channel names of a file with several parts belong to their part.
        std::string bare_group = "main";
        const char* part_name = nullptr;
        if (parts > 1 && exr_get_name(session.ctxt, p, &part_name) == EXR_ERR_SUCCESS && part_name && *part_name) {
            bare_group = part_name;
        }

        for (int i = 0; i < list->num_channels; i++) {
            const exr_attr_chlist_entry_t& entry = list->entries[i];
            std::string_view full(entry.name.str ? entry.name.str : "",
                                  entry.name.str ? static_cast<usize>(std::max(entry.name.length, 0)) : 0);
            usize dot = full.rfind('.');
            std::string prefix = dot == std::string_view::npos ? std::string() : std::string(full.substr(0, dot));
            std::string_view suffix = dot == std::string_view::npos ? full : full.substr(dot + 1);

            EXR_Layer_Group* g = nullptr;
            for (EXR_Layer_Group& existing : groups) {
                if (existing.part == p && existing.prefix == prefix) {
                    g = &existing;
                    break;
                }
            }
            if (!g) {
                EXR_Layer_Group made;
                made.name = prefix.empty() ? bare_group : prefix;
                made.prefix = prefix;
                made.part = p;
                made.pixel_type = entry.pixel_type;
                made.width = width;
                made.height = height;
                groups.push_back(std::move(made));
                g = &groups.back();
            }
            if (suffix == "R") g->channels |= BIT_R;
            if (suffix == "G") g->channels |= BIT_G;
            if (suffix == "B") g->channels |= BIT_B;
            if (suffix == "A") g->channels |= BIT_A;
            if (suffix == "Y") g->channels |= BIT_Y;
        }
    }

    // Every chunk of the parts to be read must be in the file before their layers are allocated: a
    // header announcing a large image in a small file fails here rather than after the allocation.
    for (const EXR_Layer_Group& g : groups) {
        Image_Format format;
        if (!group_format(g, &format)) continue;
        int32_t lines = 0;
        if (exr_get_scanlines_per_chunk(session.ctxt, g.part, &lines) != EXR_ERR_SUCCESS || lines <= 0) return {};
        for (i64 y = 0; y < g.height; y += lines) {
            exr_chunk_info_t cinfo{};
            if (exr_read_scanline_chunk_info(session.ctxt, g.part, static_cast<int>(y), &cinfo) != EXR_ERR_SUCCESS) {
                return {};
            }
        }
    }

    Image* image = image_new("");
    if (!image) return {};
    auto fail = [&]() {
        image_free(image);
        return Read_Result{};
    };
    std::vector<EXR_Layer_Group> kept;
    for (EXR_Layer_Group& g : groups) {
        Image_Format format;
        if (!group_format(g, &format)) continue;
        Image_Size size{static_cast<u32>(g.width), static_cast<u32>(g.height)};
        for (const Image_Layer* l : image->layers) {
            if (l->name == g.name) {
                // The same layer name in another part: that part's name (or number) tells them apart.
                const char* part_name = nullptr;
                std::string part = exr_get_name(session.ctxt, g.part, &part_name) == EXR_ERR_SUCCESS && part_name
                                       ? std::string(part_name)
                                       : std::to_string(g.part);
                g.name = part + "." + g.name;
                break;
            }
        }
        g.layer = image_add_layer(image, g.name, format, size, {}, Layer_Data_Mode::COPY);
        if (!g.layer) return fail();
        kept.push_back(g);
    }
    if (kept.empty()) return fail();

    for (const EXR_Layer_Group& g : kept) {
        if (!decode_group(session.ctxt, g)) return fail();
    }
    if (((flags & FLAG_GPU) && !image_layer_to_gpu(image)) ||
        ((flags & FLAG_TRANSFORM) && !image_layer_transform(image, ctx ? ctx->qts_ctx : nullptr))) {
        return fail();
    }
    return {image, true};
}

}  // namespace qam
