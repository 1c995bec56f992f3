// The OpenGL backend's table, start-up and shutdown, presentation and queries, with the readers of
// its options and of the driver's vendor, model and version texts.
#include "qri/backend_gl.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>

#include "core/log.h"
#include "qio/qio.h"
#include "qri/texture.h"

namespace qri {

// ---- Entry points ----------------------------------------------------------------------------------

bool load_gl_functions(GL_Functions& gl, GL_Lookup lookup) {
// The macro joins the name on both sides: for Enable it looks up "glEnable" and stores the result
// in gl.Enable, cast to the given type. The first missing entry point makes the enclosing function
// return false, with the pointers found before it already set.
#define QRI_GL_LOAD(name, type)                                              \
    gl.name = reinterpret_cast<type>(lookup("gl" #name));                    \
    if (!gl.name) return false;
    QRI_GL_REQUIRED_FUNCTIONS(QRI_GL_LOAD)
    return true;
}

bool load_gl_debug_functions(GL_Functions& gl, GL_Lookup lookup) {
    QRI_GL_DEBUG_FUNCTIONS(QRI_GL_LOAD)
    return true;
#undef QRI_GL_LOAD
}

std::string_view gl_debugger_name(GL_Debugger debugger) {
    switch (debugger) {
    case GL_Debugger::NONE: return "NONE";
    case GL_Debugger::APITRACE: return "APITRACE";
    case GL_Debugger::RENDERDOC: return "RENDERDOC";
    case GL_Debugger::NSIGHT: return "NSIGHT";
    }
    return "NONE";
}

// Indexed by the value of Command_Kind, so the order must follow the enum. Blanks pad each name to
// 17 characters, the length of "DISPATCH INDIRECT", to give all of them one width.
const std::string_view gl_command_kind_names[COMMAND_KIND_COUNT] = {
    "INITIALIZE       ", "DESTROY          ", "UPLOAD           ", "DOWNLOAD         ", "DEBUG            ",
    "PROFILE          ", "CAPTURE          ", "DISPATCH         ", "DISPATCH INDIRECT", "DRAW             ",
    "DRAW INDIRECT    ", "BLIT             ", "CLEAR            ", "RECORD           ", "REPLAY           ",
    "BELT             ", "GENERATE MIPMAPS ",
};

// ---- Options ---------------------------------------------------------------------------------------

std::optional<u64> parse_option_value(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    u64 base = 10;
    if (text.size() >= 2 && text[0] == '0') {
        switch (text[1]) {
        case 'b': base = 2; break;
        case 'o': base = 8; break;
        case 'd': base = 10; break;
        case 'z': base = 12; break;
        case 'x': base = 16; break;
        // A zero followed by another character is no prefix and stays in the text as a decimal
        // digit: "017" gives 17, while "0x1F" gives 31. Prefixes are lower case, so "0X1F" fails
        // at the X.
        default: base = 0; break;
        }
        if (base != 0) text.remove_prefix(2);
        else base = 10;
    }
    if (text.empty()) return std::nullopt;
    u64 value = 0;
    for (char c : text) {
        u64 digit;
        if (c >= '0' && c <= '9') digit = static_cast<u64>(c - '0');
        else if (c >= 'a' && c <= 'z') digit = static_cast<u64>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'Z') digit = static_cast<u64>(c - 'A' + 10);
        else return std::nullopt;
        // Letters count from 10 in either case, so one test rejects both a digit too large for the
        // base, as the 2 in "0b12", and a stray letter in a decimal number.
        if (digit >= base) return std::nullopt;
        // Checks before multiplying, as u64 wraps silently. In base 10, 1844674407370955161
        // followed by 5 is exactly the largest u64 and passes; followed by 6 it is refused.
        if (value > (~u64(0) - digit) / base) return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

// Missing and unreadable settings both take the fallback, so a typing error in a value does not
// stop the start-up. Numbers outside their range are pulled to the nearer end rather than refused.
GL_Options read_gl_options(const std::map<std::string, std::string>& dictionary) {
    auto read = [&](const char* name, u64 fallback) {
        auto it = dictionary.find(name);
        if (it == dictionary.end()) return fallback;
        return parse_option_value(it->second).value_or(fallback);
    };
    // The upper bound is compared as u64 before the cast, so a value above the i64 range gives hi
    // instead of turning negative. With the range 16 to 64, 5 gives 16 and 1000 gives 64.
    auto clamp = [](u64 v, i64 lo, i64 hi) { return v > static_cast<u64>(hi) ? hi : std::max<i64>(static_cast<i64>(v), lo); };
    GL_Options o;
    o.parallel_shader_compile = read("PARALLEL_SHADER_COMPILE", 1) != 0;
    o.use_binary_programs = read("USE_BINARY_PROGRAMS", 1) != 0;
    o.use_state_cache = read("USE_STATE_CACHE", 1) != 0;
    o.sampler_cache_size = clamp(read("SAMPLER_CACHE_SIZE", 16), 16, 64);
    o.vertex_array_cache_size = clamp(read("VERTEX_ARRAY_CACHE_SIZE", 16), 1, 64);
    o.replayer_pbos = clamp(read("REPLAYER_PBOS", 3), 2, 8);
    o.recorder_pbos = clamp(read("RECORDER_PBOS", DEFAULT_RECORDER_BUFFERS), 2, 8);
    return o;
}

// ---- Driver texts ----------------------------------------------------------------------------------

namespace {
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// Finds a vendor name that stands as a word of its own, trying the table from the top. The letter
// checks on both sides keep "ATI" from matching inside "CORPORATION", while "ATI Technologies
// Inc." gives AMD.
Device_Vendor gl_vendor_from_string(std::string_view vendor) {
    static constexpr std::pair<std::string_view, Device_Vendor> table[] = {
        {"NVIDIA", Device_Vendor::NVIDIA}, {"nouveau", Device_Vendor::NVIDIA}, {"Intel", Device_Vendor::INTEL},
        {"AMD", Device_Vendor::AMD},       {"ATI", Device_Vendor::AMD},
    };
    for (const auto& [name, value] : table) {
        usize at = vendor.find(name);
        if (at == std::string_view::npos) continue;
        bool before_ok = at == 0 || !is_letter(vendor[at - 1]);
        usize after = at + name.size();
        bool after_ok = after >= vendor.size() || !is_letter(vendor[after]);
        if (before_ok && after_ok) return value;
    }
    return Device_Vendor::UNKNOWN;
}

bool gl_renderer_on_cpu(std::string_view renderer) {
    return renderer.find("llvmpipe") != std::string_view::npos || renderer.find("softpipe") != std::string_view::npos;
}

// Reduces the renderer text to the model name by eating it from the front: listed words and
// bracketed remarks are dropped, other characters are copied, and runs of blanks shrink to one.
// "NVIDIA GeForce RTX 3080/PCIe/SSE2" becomes "GeForce RTX 3080".
std::string gl_model_from_renderer(std::string_view rest, Device_Vendor vendor) {
    static constexpr std::string_view words[] = {"NVIDIA", "AMD",  "Intel",  "ATI",  "Series", "Mesa",
                                                 "Graphics", "GPU", "Laptop", "with", "Design", "/"};
    std::string out;
    while (!rest.empty()) {
        bool removed = false;
        for (std::string_view word : words) {
            // Intel models keep this word because it belongs to the name: "Mesa Intel(R) UHD
            // Graphics 630 (CFL GT2)" gives "UHD Graphics 630".
            if (vendor == Device_Vendor::INTEL && word == "Graphics") continue;
            if (rest.substr(0, word.size()) != word) continue;
            rest.remove_prefix(word.size());
            if (word == "/") {
                // A slash takes everything up to the next blank with it; without a blank the rest
                // of the text is gone, as with "/PCIe/SSE2".
                usize space = rest.find(' ');
                rest = space == std::string_view::npos ? std::string_view() : rest.substr(space);
            }
            removed = true;
            break;
        }
        if (removed) continue;
        if (rest[0] == '(') {
            usize close = rest.find(')');
            if (close != std::string_view::npos) {
                rest.remove_prefix(close + 1);
                // A remark at the very end leaves nothing, and rest[0] below must not be read from
                // an empty view.
                if (rest.empty()) break;
            }
        }
        char c = rest[0];
        if (!(c == ' ' && (out.empty() || out.back() == ' '))) out += c;
        rest.remove_prefix(1);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    usize start = out.find_first_not_of(' ');
    out = start == std::string::npos ? std::string() : out.substr(start);

    // Builds a new string and moves on past each match, so replacing "RX" with "RX " cannot find
    // its own output again and loop.
    auto replace_all = [&](std::string_view from, std::string_view to) {
        std::string result;
        usize at = 0;
        for (;;) {
            usize found = out.find(from, at);
            result.append(out, at, found == std::string::npos ? std::string::npos : found - at);
            if (found == std::string::npos) break;
            result += to;
            at = found + from.size();
        }
        out = std::move(result);
    };
    if (vendor == Device_Vendor::NVIDIA && out.find("Super") != std::string::npos) replace_all("Super", "SUPER");
    if (vendor == Device_Vendor::AMD) {
        usize rx = out.find("RX");
        // The first RX decides whether a blank is missing: "RX580" becomes "RX 580", and "RX 580"
        // stays as it is.
        if (rx != std::string::npos && rx + 2 < out.size() && out[rx + 2] != ' ') replace_all("RX", "RX ");
    }
    return out;
}

// Reads the driver's version, which follows GL's own version in the text: "4.6.0 NVIDIA
// 535.183.01" gives 535, 183 and 1. Without a blank, or without a digit after it, the result is
// empty.
std::optional<Driver> gl_driver_from_version(std::string_view text) {
    usize space = text.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    std::string_view rest = text.substr(space + 1);
    auto skip_non_digits = [](std::string_view s) {
        while (!s.empty() && !is_digit(s[0])) s.remove_prefix(1);
        return s;
    };
    rest = skip_non_digits(rest);
    if (rest.empty()) return std::nullopt;
    space = rest.find(' ');
    if (space != std::string_view::npos && space > 0 && is_digit(rest[space - 1])) {
        rest = skip_non_digits(rest.substr(space + 1));
        if (rest.empty()) return std::nullopt;
    }
    Driver driver;
    // Stops after four parts, or after the first part that is not purely digits, whose leading
    // digits still count: "23.2.1-1ubuntu3" gives 23, 2 and 1.
    while (driver.length < 4) {
        usize dot = rest.find('.');
        std::string_view part = rest.substr(0, dot);
        u64 number = 0;
        usize digits = 0;
        while (digits < part.size() && is_digit(part[digits])) {
            number = number * 10 + static_cast<u64>(part[digits] - '0');
            digits++;
        }
        driver.digits[driver.length++] = number;
        if (part.empty() || digits != part.size() || dot == std::string_view::npos) break;
        rest = rest.substr(dot + 1);
    }
    return driver;
}

// ---- Zink --------------------------------------------------------------------------------------------

std::optional<std::string> choose_zink_library(std::span<const qio::Ent> entries) {
    for (const qio::Ent& e : entries) {
        if (e.kind != qio::Ent_Kind::FILE) continue;
        if (e.name.size() >= 8 && e.name.compare(0, 8, "libGL.so") == 0) return e.name;
    }
    return std::nullopt;
}

// Takes the same folder twice: `folder` is the path qio lists, `host_folder` the real path that
// SDL and the driver loader need. False means that no Zink library is in use, and the caller can
// go on with the default one.
bool try_load_zink(std::string_view folder, std::string_view host_folder) {
    auto [entries, listed] = qio::list_directory(folder);
    if (!listed) return false;
    // choose_zink_library returns a copy of the name, so it outlives the entries freed on the next
    // line.
    std::optional<std::string> name = choose_zink_library(entries);
    qio::ents_free(entries);
    if (!name) return false;
    const std::string path = fmt::format("{}/{}", host_folder, *name);
    const std::string drivers(host_folder);
    // The old library has to go before another can be loaded, and the variables have to be set
    // before that load, because Mesa's loader takes its driver choice from the environment.
    SDL_GL_UnloadLibrary();
    setenv("LIBGL_DRIVERS_PATH", drivers.c_str(), 1);
    setenv("MESA_LOADER_DRIVER_OVERRIDE", "zink", 1);
    if (SDL_GL_LoadLibrary(path.c_str()) == 0) return true;
    core::log_error("Could not initialize Zink: {}", SDL_GetError());
    // The default library must not pick the Zink driver up from the entries meant for the failed one.
    unsetenv("LIBGL_DRIVERS_PATH");
    unsetenv("MESA_LOADER_DRIVER_OVERRIDE");
    SDL_GL_LoadLibrary(nullptr);
    return false;
}

// ---- Start-up --------------------------------------------------------------------------------------

namespace {

void* sdl_lookup(const char* name) { return SDL_GL_GetProcAddress(name); }

std::string gl_string(const GL_Functions& gl, GLenum name) {
    const GLubyte* s = gl.GetString(name);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

// GL writes nothing for a name it rejects, so the caller gets the starting 0 then.
GLint gl_integer(const GL_Functions& gl, GLenum name) {
    GLint v = 0;
    gl.GetIntegerv(name, &v);
    return v;
}

bool model_names(const std::string& model, std::string_view a, std::string_view b) {
    return model.find(a) != std::string::npos || model.find(b) != std::string::npos;
}

// Needs the debugger, vendor and model in `ctx`, so gl_init runs it after finding those. Outside
// the RenderDoc case on NVIDIA, the NV and ARB flags need both a listed extension and the
// agreement of has_glsl_extension.
void detect_subgroups(GL_Context* ctx, const std::unordered_set<std::string>& extensions) {
    auto listed = [&](const char* name) { return extensions.count(name) != 0; };
    auto usable = [&](const char* name) { return listed(name) && has_glsl_extension(ctx, name); };
    GL_Subgroup_Caps& c = ctx->caps;
    if (ctx->debugger == GL_Debugger::RENDERDOC && ctx->device.vendor == Device_Vendor::NVIDIA) {
        c.nv_gpu_shader5 = c.nv_shader_thread_group = c.nv_shader_thread_shuffle = true;
        c.arb_shader_ballot = c.arb_shader_group_vote = true;
        bool khr = model_names(ctx->device.model, "RTX", "1080");
        c.khr_subgroup = c.khr_subgroup_basic = c.khr_subgroup_vote = khr;
        c.khr_subgroup_arithmetic = c.khr_subgroup_ballot = khr;
    } else {
        c.khr_subgroup = listed("GL_KHR_shader_subgroup");
        if (c.khr_subgroup) {
            // The driver lists the KHR extension under one name, whereas its feature groups are
            // extension names of GLSL; so these are asked of has_glsl_extension alone.
            c.khr_subgroup_basic = has_glsl_extension(ctx, "GL_KHR_shader_subgroup_basic");
            c.khr_subgroup_vote = has_glsl_extension(ctx, "GL_KHR_shader_subgroup_vote");
            c.khr_subgroup_arithmetic = has_glsl_extension(ctx, "GL_KHR_shader_subgroup_arithmetic");
            c.khr_subgroup_ballot = has_glsl_extension(ctx, "GL_KHR_shader_subgroup_ballot");
        }
        c.nv_gpu_shader5 = usable("GL_NV_gpu_shader5");
        c.nv_shader_thread_group = usable("GL_NV_shader_thread_group");
        c.nv_shader_thread_shuffle = usable("GL_NV_shader_thread_shuffle");
        c.arb_shader_ballot = usable("GL_ARB_shader_ballot");
        c.arb_shader_group_vote = usable("GL_ARB_shader_group_vote");
    }
    c.amd_shader_ballot = usable("GL_AMD_shader_ballot");
}

void mount_cache(GL_Context* ctx) {
    // Without qio there is no cache: the mount stays unset, and gl_fini skips the unmount.
    if (!ctx->io) return;
    const u8 mount_flags = qio::Mount_Flag::READ | qio::Mount_Flag::WRITE;
    constexpr std::string_view source = "home://gl-cache.zip";
    auto [mount, ok] = qio::mount(ctx->io, "gl", mount_flags, &qio::zip_operations,
                                  qio::Mount_Request::from_string(qio::File_Flag::READ | qio::File_Flag::WRITE, source));
    if (!ok) {
        // The first try opens an existing archive without CREATE; only when it fails is the same
        // mount tried again with leave to make the file. A second failure costs the cache but not
        // the start-up.
        auto again = qio::mount(ctx->io, "gl", mount_flags, &qio::zip_operations,
                                qio::Mount_Request::from_string(
                                    qio::File_Flag::READ | qio::File_Flag::WRITE | qio::File_Flag::CREATE, source));
        mount = again.value;
        ok = again.ok;
    }
    if (!ok) {
        core::log_error("Could not create GL cache, caching has been disabled.");
        return;
    }
    ctx->cache_mount = mount;
}

// Leaves ctx->renderdoc alone unless each step succeeds. The library handle is not closed, so the
// table that `api` points to stays loaded.
void find_renderdoc(GL_Context* ctx) {
    void* library = dlopen("librenderdoc.so", RTLD_NOW);
    if (!library) return;
    using Get_API = int (*)(int version, void** api);
    auto get_api = reinterpret_cast<Get_API>(dlsym(library, "RENDERDOC_GetAPI"));
    if (!get_api) return;
    void* api = nullptr;
    if (get_api(10600, &api) != 0) ctx->renderdoc = api;
}

}  // namespace

bool gl_init(void* state, const Backend_Options& options) {
    if (!state) return false;
    // 1. The context, in the caller's state block.
    auto* ctx = new (state) GL_Context{};
    ctx->caller_context = core::context();
    ctx->window = options.window;
    ctx->io = options.qio_ctx;
    const GL_Options o = read_gl_options(options.dictionary);

    // 2. A Zink library beside the executable replaces the system GL library.
    if (ctx->io) {
        const std::string& exe = ctx->io->platform_paths[static_cast<int>(qio::Platform_Path::EXE)];
        // Must come before SDL_GL_CreateContext, which uses whichever library is loaded at that
        // moment. The result is ignored, since the start-up goes on with or without Zink.
        if (!exe.empty()) try_load_zink("exe://zink", fmt::format("{}/zink", exe));
    }

    // 3. The GL context on the window.
    ctx->gl_context = ctx->window ? SDL_GL_CreateContext(ctx->window) : nullptr;
    // A null window ends here as well. After this return or a later one the block stays
    // constructed, and gl_fini can clean up what was made so far.
    if (!ctx->gl_context) {
        core::log_error("Could not initialize OpenGL: {}", SDL_GetError());
        return false;
    }

    // 4. The GL entry points.
    GL_Functions& gl = ctx->gl;
    if (!load_gl_functions(gl, sdl_lookup)) return false;

    // 5. The default framebuffer and the fixed settings: zero-to-one depth, seamless cubes, point size.
    ctx->default_framebuffer = static_cast<u32>(gl_integer(gl, GL_DRAW_FRAMEBUFFER_BINDING));
    // These fields mirror GL's bindings, and gl_present compares them to skip a needless bind. The
    // number is queried because the framebuffer of the window need not be 0 on every platform.
    ctx->draw_framebuffer = ctx->read_framebuffer = ctx->default_framebuffer;
    // Clip-space depth runs from 0 to 1 instead of GL's default of -1 to 1, so projection matrices
    // must be built for that range.
    gl.ClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    gl.Enable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    gl.Enable(GL_PROGRAM_POINT_SIZE);

    // 6. The debug entry points, when asked for.
    if (options.debug && !load_gl_debug_functions(gl, sdl_lookup)) return false;

    // 7. What driver this is.
    const std::string vendor = gl_string(gl, GL_VENDOR);
    ctx->renderer = gl_string(gl, GL_RENDERER);
    ctx->version = gl_string(gl, GL_VERSION);
    core::log_info("VENDOR: {}", vendor);
    core::log_info("RENDERER: {}", ctx->renderer);
    core::log_info("VERSION: {}", ctx->version);

    // 8-11.
    ctx->device.vendor = gl_vendor_from_string(vendor);
    ctx->device.model = gl_model_from_renderer(ctx->renderer, ctx->device.vendor);
    ctx->device.system_memory = gl_renderer_on_cpu(ctx->renderer);
    const GLint major = gl_integer(gl, GL_MAJOR_VERSION), minor = gl_integer(gl, GL_MINOR_VERSION);
    ctx->api.name = "OpenGL";
    ctx->api.version = API_Version{static_cast<u64>(major), static_cast<u64>(minor)};
    ctx->device.driver = gl_driver_from_version(ctx->version);
    // Shaders ask for GLSL 4.60 only from a 4.6 context; a 4.5 context compiles them as 4.50.
    ctx->glsl_version = (major > 4 || (major == 4 && minor >= 6)) ? 460 : 450;

    // 12. The extensions there are.
    std::unordered_set<std::string> extensions;
    // A core context has no single extension string, so the names are read one by one by index;
    // the set then serves the look-ups of the later steps.
    const GLint extension_count = gl_integer(gl, GL_NUM_EXTENSIONS);
    for (GLint i = 0; i < extension_count; i++) {
        const GLubyte* name = gl.GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
        if (name) extensions.insert(reinterpret_cast<const char*>(name));
    }
    auto listed = [&](const char* name) { return extensions.count(name) != 0; };

    // 13. Which frame debugger, if any, runs us.
    if (std::getenv("NVTX_INJECTION64_PATH") || std::getenv("NSIGHT_LAUNCHED")) {
        ctx->debugger = GL_Debugger::NSIGHT;
    } else if (listed("GL_EXT_debug_tool")) {
        ctx->debugger = GL_Debugger::RENDERDOC;
    } else {
        static constexpr const char* apitrace[] = {
            "GL_GREMEDY_string_marker", "GL_GREMEDY_frame_terminator", "GL_ARB_debug_output", "GL_AMD_debug_output",
            "GL_KHR_debug",             "GL_EXT_debug_marker",         "GL_EXT_debug_label",  "GL_VMWX_map_buffer_debug"};
        // All eight names must be listed, because a plain driver may offer some of them, such as
        // GL_KHR_debug.
        if (std::all_of(std::begin(apitrace), std::end(apitrace), listed)) ctx->debugger = GL_Debugger::APITRACE;
    }
    if (ctx->debugger != GL_Debugger::NONE) core::log_info("Running inside {}", gl_debugger_name(ctx->debugger));

    // 14. Which subgroup operations shaders may use.
    detect_subgroups(ctx, extensions);

    // 15. The mirror starts as GL's initial state; applying it with viewport 0 set to the window's
    //     size makes the one call for that viewport.
    ctx->render_state = default_draw_state;
    {
        Draw_State initial = default_draw_state;
        int w = 0, h = 0;
        if (ctx->window) SDL_GetWindowSize(ctx->window, &w, &h);
        initial.viewports[0] = Viewport{0, 0, static_cast<f32>(w), static_cast<f32>(h)};
        apply_render_state(ctx, initial, 0);
    }
    // 16. Pixel store: on a fresh record only the two alignments are sent.
    set_pixel_store(ctx, 0, 1, 0, 0);
    set_pixel_store(ctx, 1, 1, 0, 0);

    // 17. Compile shaders on as many threads as the driver has.
    if (o.parallel_shader_compile && listed("GL_ARB_parallel_shader_compile")) {
        gl.MaxShaderCompilerThreadsARB =
            reinterpret_cast<PFNGLMAXSHADERCOMPILERTHREADSARBPROC>(sdl_lookup("glMaxShaderCompilerThreadsARB"));
        if (gl.MaxShaderCompilerThreadsARB) {
            gl.MaxShaderCompilerThreadsARB(0xFFFFFFFFu);
            core::log_info("Using GL_ARB_parallel_shader_compile");
            ctx->parallel_shader_compile = true;
        }
    }

    // 18. The subgroup size and processor counts, from what the driver tells.
    if (listed("GL_NV_shader_thread_group")) {
        core::log_info("Using GL_NV_shader_thread_group");
        ctx->subgroup_size = gl_integer(gl, GL_WARP_SIZE_NV);
        ctx->warps_per_multiprocessor = gl_integer(gl, GL_WARPS_PER_SM_NV);
        ctx->multiprocessor_count = gl_integer(gl, GL_SM_COUNT_NV);
    } else {
        ctx->warps_per_multiprocessor = 1;
        ctx->multiprocessor_count = 48;
        if (listed("GL_KHR_shader_subgroup")) {
            core::log_info("Using GL_KHR_shader_subgroup");
            ctx->subgroup_size = gl_integer(gl, GL_SUBGROUP_SIZE_KHR);
        } else {
            // With neither extension the size is an assumption by vendor and not a value the
            // driver reported.
            switch (ctx->device.vendor) {
            case Device_Vendor::NVIDIA: ctx->subgroup_size = 32; break;
            case Device_Vendor::AMD: ctx->subgroup_size = 64; break;
            case Device_Vendor::INTEL: ctx->subgroup_size = 128; break;
            default: ctx->subgroup_size = 48; break;
            }
        }
    }

    // 19. Debug output is synchronous: the handler runs on the thread that made the GL call, inside
    //     that call, so it logs through that thread's own context and sees the history as it stands.
    if (options.debug) {
        if (listed("GL_GREMEDY_frame_terminator")) {
            gl.FrameTerminatorGREMEDY =
                reinterpret_cast<PFNGLFRAMETERMINATORGREMEDYPROC>(sdl_lookup("glFrameTerminatorGREMEDY"));
            core::log_info("Using GL_GREMEDY_frame_terminator");
        }
        gl.Enable(GL_DEBUG_OUTPUT);
        gl.Enable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        // The callback receives ctx as its user pointer, so the block must stay in place while the
        // GL context exists; gl_fini deletes the GL context before it destroys the block.
        gl.DebugMessageCallback(debug_message_callback, ctx);
        // The filters add up, and GL_DONT_CARE with a count of 0 covers every message that fits
        // the other arguments. What is left are messages from the API, the window system and the
        // shader compiler above notification level, without the push and pop of groups.
        gl.DebugMessageControl(GL_DEBUG_SOURCE_THIRD_PARTY, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
        gl.DebugMessageControl(GL_DEBUG_SOURCE_APPLICATION, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
        gl.DebugMessageControl(GL_DEBUG_SOURCE_OTHER, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_FALSE);
        gl.DebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_NOTIFICATION, 0, nullptr, GL_FALSE);
        gl.DebugMessageControl(GL_DONT_CARE, GL_DEBUG_TYPE_PUSH_GROUP, GL_DONT_CARE, 0, nullptr, GL_FALSE);
        gl.DebugMessageControl(GL_DONT_CARE, GL_DEBUG_TYPE_POP_GROUP, GL_DONT_CARE, 0, nullptr, GL_FALSE);
        ctx->debug = true;
    }

    // 20. Program binaries, when the driver keeps some and no debugger runs.
    ctx->device_lost.store(false);
    const GLint format_count = gl_integer(gl, GL_NUM_PROGRAM_BINARY_FORMATS);
    ctx->use_state_cache = o.use_state_cache;
    if (o.use_binary_programs && format_count > 0 && ctx->debugger == GL_Debugger::NONE) {
        // GetIntegerv writes one number per format straight into the array, so it must have its
        // full length first. The array stays empty when binaries are switched off or a debugger
        // runs.
        ctx->program_binary_formats.resize(static_cast<usize>(format_count));
        gl.GetIntegerv(GL_PROGRAM_BINARY_FORMATS, ctx->program_binary_formats.data());
    }

    // 21-22. The caches keep room for their whole capacity, so an insertion never has to allocate.
    ctx->sampler_cache_size = o.sampler_cache_size;
    core::log_info("Using SAMPLER_CACHE_SIZE = {}", o.sampler_cache_size);
    ctx->sampler_cache.capacity = o.sampler_cache_size;
    ctx->sampler_cache.evict = delete_sampler;
    ctx->sampler_cache.entries.reserve(static_cast<usize>(o.sampler_cache_size));
    ctx->vertex_array_cache_size = o.vertex_array_cache_size;
    core::log_info("Using VERTEX_ARRAY_CACHE_SIZE = {}", o.vertex_array_cache_size);
    ctx->vertex_array_cache.capacity = o.vertex_array_cache_size;
    ctx->vertex_array_cache.evict = delete_vertex_array;
    ctx->vertex_array_cache.entries.reserve(static_cast<usize>(o.vertex_array_cache_size));
    ctx->replayer_pbo_count = o.replayer_pbos;
    ctx->recorder_pbo_count = o.recorder_pbos;

    // 23-24.
    mount_cache(ctx);
    find_renderdoc(ctx);
    return true;
}

void gl_fini(void* state) {
    if (!state) return;
    u32 alive = 0;
    // Reads the mark through memcpy, since the block may hold no GL_Context; the mark has to stay
    // in the first four bytes of that type.
    std::memcpy(&alive, state, sizeof alive);
    if (alive != GL_CONTEXT_ALIVE) return;  // init never ran on this block
    auto* ctx = static_cast<GL_Context*>(state);
    // The pointer test covers a start-up that stopped while loading entry points: a context exists
    // then, but the delete functions may not. Clearing must precede SDL_GL_DeleteContext, because
    // GL calls need a live context.
    if (ctx->gl_context && ctx->gl.DeleteSamplers) {
        // The cached samplers and vertex arrays are the only GL objects left to the backend.
        ctx->sampler_cache.clear(ctx);
        ctx->vertex_array_cache.clear(ctx);
    }
    if (ctx->gl_context) {
        // Shaders of builds still pending go with the context.
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(ctx->gl_context));
        ctx->gl_context = nullptr;
    }
    if (ctx->cache_mount && ctx->io) {
        ctx->io->mount_mutex.lock();
        qio::unmount_unlocked(ctx->io, ctx->cache_mount);
        ctx->io->mount_mutex.unlock();
        ctx->cache_mount = nullptr;
    }
    ctx->command_history_mutex.lock();
    std::vector<Command_Header>().swap(ctx->command_history);
    ctx->command_history_mutex.unlock();
    // gl_init built the object by placement new, so the destructor is called by hand and the
    // memory stays with the caller. Zeroing the mark afterwards makes a second gl_fini return at
    // its check.
    ctx->~GL_Context();
    std::memset(state, 0, sizeof(u32));
}

bool gl_present(void* state) {
    auto* ctx = static_cast<GL_Context*>(state);
    if (!ctx || !ctx->gl_context) return false;
    // The swap shows the default framebuffer. GL_FRAMEBUFFER binds for drawing and reading at
    // once, so both mirror fields change together.
    if (ctx->draw_framebuffer != ctx->default_framebuffer) {
        ctx->gl.BindFramebuffer(GL_FRAMEBUFFER, ctx->default_framebuffer);
        ctx->draw_framebuffer = ctx->read_framebuffer = ctx->default_framebuffer;
    }
    SDL_GL_SwapWindow(ctx->window);
    // The frame is still swapped after a device loss; the loss is reported only through the
    // result.
    return !ctx->device_lost.load();
}

namespace {

template <class T>
u32 block_size() {
    // Rounds up to a multiple of 16, so blocks laid end to end keep 16-byte steps: 40 gives 55 /
    // 16 = 3 and so 48, while 32 stays 32.
    return static_cast<u32>((sizeof(T) + 15) / 16 * 16);
}

Backend_Resource_Sizes gl_query_resource_sizes() {
    Backend_Resource_Sizes s;
    s.context_size = block_size<GL_Context>();
    s.texture_size = block_size<GL_Texture>();
    s.timer_size = block_size<GL_Timer>();
    s.target_size = block_size<GL_Target>();
    s.heap_size = block_size<GL_Heap>();
    s.program_size = block_size<GL_Program>();
    s.recorder_size = block_size<GL_Stream_Ring>();
    s.replayer_size = block_size<GL_Stream_Ring>();
    return s;
}

// The three queries need a block on which gl_init has succeeded. Device and API are returned by
// value, the belt as the pointer the backend holds.
Device gl_query_device(void* state) { return static_cast<GL_Context*>(state)->device; }
API gl_query_api(void* state) { return static_cast<GL_Context*>(state)->api; }
void* gl_query_belt(void* state) { return static_cast<GL_Context*>(state)->belt_memory; }

}  // namespace

// Filled by position, in the order of Backend's fields. gl_begin and gl_present have the same
// signature, so swapping them would still compile.
const Backend gl_backend = {
    gl_init, gl_fini, gl_begin, gl_submit, gl_present, gl_query_resource_sizes, gl_query_device, gl_query_api,
    gl_query_belt,
};

}  // namespace qri
