// The atmosphere's GPU objects (made and released as one record) and its three table passes.
#include "qrf/atmosphere.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <span>
#include <string_view>

#include "core/log.h"
#include "qri/buffer.h"
#include "qri/command.h"
#include "qri/context.h"
#include "qri/program.h"
#include "qri/record.h"
#include "qri/staging.h"
#include "qri/technique.h"
#include "qri/texture.h"
#include "qri/timer.h"

namespace qrf {

// Compares exactly, with no tolerance, so the smallest edit of a compared field counts, and a NaN
// in one of them counts as changed on every call. `atmosphere_lut_current` relies on this to
// decide whether the drawn table still fits the parameters.
bool atmosphere_parameters_changed(const Atmosphere_Parameters& a, const Atmosphere_Parameters& b) {
    auto differ3 = [](const std::array<f32, 3>& x, const std::array<f32, 3>& y) {
        return x[0] != y[0] || x[1] != y[1] || x[2] != y[2];
    };
    return differ3(a.scatter_rayleigh, b.scatter_rayleigh) || a.density_rayleigh != b.density_rayleigh ||
           a.scatter_mie != b.scatter_mie || a.asymmetry_mie != b.asymmetry_mie || a.absorb_mie != b.absorb_mie ||
           a.density_mie != b.density_mie || differ3(a.absorb_ozone, b.absorb_ozone) ||
           a.ozone_center_height != b.ozone_center_height || a.ozone_thickness != b.ozone_thickness ||
           a.atmosphere_radius != b.atmosphere_radius || a.azimuth != b.azimuth || a.elevation != b.elevation ||
           a.sun_intensity != b.sun_intensity || differ3(a.sun_color, b.sun_color) ||
           a.multiscattering != b.multiscattering;
}

// ---- Samples -------------------------------------------------------------------------------------------

namespace {

constexpr u64 PCG_MULTIPLIER = 6364136223846793005ull;

// A small deterministic generator with 64 bits of state. The same seed gives the same sequence on
// every run, so the sample table can be rebuilt at any time with identical contents.
struct Pcg {
    u64 state = 0;
    u64 inc = 0;

    explicit Pcg(u64 seed) {
        // Shifting and setting the low bit makes the increment odd, which the generator needs to
        // run through all 2^64 states before repeating. Seed 42 gives increment 85; the first step
        // takes the state from 0 to 85, adding the seed makes it 127, and the second step mixes
        // that.
        inc = (seed << 1u) | 1u;
        state = 0;
        advance();
        state += seed;
        advance();
    }
    void advance() { state = state * PCG_MULTIPLIER + inc; }
    // The result is computed from the state before the step. The top five bits of that state
    // choose the final rotation, so the amount stays within 0 to 31.
    u64 next() {
        const u64 old = state;
        advance();
        u64 w = ((old >> 59u) + 5u) ^ old;
        w *= 12605985483714917081ull;
        return std::rotr(w, (int)(old >> 59u));
    }
    // Keeps the low 24 bits, as many as an f32 holds exactly, and divides by 2^24. The result lies
    // in [0, 1): the largest is 16777215 / 16777216, which does not round up to 1.
    f32 value() { return (f32)(next() & 0xFFFFFFull) / 16777216.0f; }
};

}  // namespace

// The seed is fixed, so every call returns the same pairs and a repeated upload sends the same
// data as the first.
std::array<std::array<f32, 2>, ATMOSPHERE_SAMPLE_COUNT> atmosphere_samples() {
    std::array<std::array<f32, 2>, ATMOSPHERE_SAMPLE_COUNT> samples{};
    Pcg pcg(42);
    for (auto& s : samples) {
        // Two separate statements fix the order of the draws, first component before second;
        // swapping them would change the whole table.
        s[0] = pcg.value();
        s[1] = pcg.value();
    }
    return samples;
}

// ---- Objects -------------------------------------------------------------------------------------------

namespace {

// The program of the technique's configuration for the specialisation mask; a missing technique is
// reported by the lookup, a missing configuration or program is not.
qri::Technique_Program* find_program(qri::Context* ctx, std::string_view technique, std::string_view configuration,
                                     qri::u128 mask) {
    qri::Technique* t = qri::find_technique(ctx, technique);
    if (!t) return nullptr;
    qri::Technique_Configuration* c = t->configurations.lookup(configuration);
    if (!c) return nullptr;
    return qri::technique_configuration_get_program(*c, mask);
}

// Records the upload of the 64 sample pairs into the buffer; null when no transfer or upload could be
// recorded.
qri::Promise upload_samples(qri::Buffer* buffer) {
    const qri::Transfer_Memory m = qri::create_buffer_transfer(buffer);
    if (!m.transfer) return nullptr;
    const auto samples = atmosphere_samples();
    // 64 pairs of two 4-byte floats make 512 bytes, the same size
    // `atmosphere_multiscattering_init` gives the buffer.
    const usize bytes = sizeof samples;
    if (m.bytes.size() < bytes) {
        // Nothing has taken the transfer over yet, so each failing path from here on has to
        // release it itself. After a successful upload it is no longer released here.
        qri::release_transfer(m.transfer);
        return nullptr;
    }
    std::memcpy(m.bytes.data(), samples.data(), bytes);
    const qri::Transfer_Result r = qri::upload_buffer(buffer, m.transfer);
    if (!r.ok) {
        qri::release_transfer(m.transfer);
        return nullptr;
    }
    return r.promise;
}

// Stops at the first failure and leaves what it has made in the record; `atmosphere_init` then
// cleans up through `atmosphere_fini`. The program is looked up first, so a missing technique
// fails before any object is created.
bool atmosphere_transmittance_init(Atmosphere* a) {
    a->transmittance_program = find_program(a->ctx, "atmosphere_transmittance", "FOR_MAIN", 0);
    if (!a->transmittance_program) return false;
    a->transmittance_lut = qri::create_texture(a->ctx, TRANSMITTANCE_LUT_SIZE, TRANSMITTANCE_LUT_SIZE,
                                               qri::Texture_Format::RGBA_F16, qri::Texture_Usage::STATIC, 1,
                                               "Atmosphere Transmittance LUT");
    if (!a->transmittance_lut) return false;
    a->transmittance_timer = qri::create_timer(a->ctx, "Atmosphere Transmittance");
    return a->transmittance_timer != nullptr;
}

bool atmosphere_multiscattering_init(Atmosphere* a) {
    a->multiscattering_program = find_program(a->ctx, "atmosphere_multiscattering", "FOR_MAIN", 0);
    if (!a->multiscattering_program) return false;
    a->multiscattering_lut = qri::create_texture(a->ctx, MULTISCATTERING_LUT_SIZE, MULTISCATTERING_LUT_SIZE,
                                                 qri::Texture_Format::RGBA_F16, qri::Texture_Usage::STATIC, 1,
                                                 "Atmosphere Multiscattering LUT");
    if (!a->multiscattering_lut) return false;
    // Two floats per sample and no padding, matching the layout `upload_samples` copies in.
    a->multiscattering_samples = qri::create_buffer(a->ctx, 0, ATMOSPHERE_SAMPLE_COUNT * 2 * sizeof(f32));
    if (!a->multiscattering_samples) return false;
    a->multiscattering_timer = qri::create_timer(a->ctx, "Atmosphere Multiscattering");
    if (!a->multiscattering_timer) return false;
    // Comes last because it needs the buffer. Success only means that the upload was recorded:
    // `samples_ready` finds out later whether it finished, and holds the pass back until then.
    a->multiscattering_upload = upload_samples(a->multiscattering_samples);
    return a->multiscattering_upload != nullptr;
}

// Unlike the two functions above, it releases its own objects on failure. The second release
// through `atmosphere_fini` does nothing, as the pointers are null by then.
bool atmosphere_lut_init(Atmosphere* a) {
    // This table is drawn into through a render target, hence the attachment usage; the other two
    // are written as images by dispatches.
    a->lut = qri::create_texture(a->ctx, SKY_VIEW_LUT_SIZE, SKY_VIEW_LUT_SIZE, qri::Texture_Format::RGBA_F16,
                                 qri::Texture_Usage::ATTACHMENT, 1, "Atmosphere LUT");
    bool ok = a->lut != nullptr;
    if (ok) {
        // The target refers to the texture, so the texture has to exist first.
        const qri::Target_Attachment attachments[] = {{a->lut, 0, {}}};
        a->lut_target = qri::create_target(a->ctx, attachments, "Atmosphere LUT");
        ok = a->lut_target != nullptr;
    }
    if (ok) {
        a->lut_timer = qri::create_timer(a->ctx, "Atmosphere LUT");
        ok = a->lut_timer != nullptr;
    }
    if (ok) {
        a->lut_program = find_program(a->ctx, "atmosphere_lut", "FOR_MAIN", 0);
        ok = a->lut_program != nullptr;
    }
    if (ok) {
        // Same technique and configuration as the plain program, but mask 1 selects the variant
        // that also reads the multiple-scattering table.
        a->lut_program_multiscattering = find_program(a->ctx, "atmosphere_lut", "FOR_MAIN", 1);
        ok = a->lut_program_multiscattering != nullptr;
    }
    if (!ok) atmosphere_lut_fini(a);
    return ok;
}

// Works on a half-built record and may be called twice, since absent objects are skipped and
// pointers are cleared. The program is not destroyed: it was only looked up among the context's
// techniques.
void atmosphere_transmittance_fini(Atmosphere* a) {
    if (a->transmittance_lut) qri::destroy_texture(a->transmittance_lut);
    if (a->transmittance_timer) qri::destroy_timer(a->transmittance_timer);
    a->transmittance_lut = nullptr;
    a->transmittance_timer = nullptr;
}

void atmosphere_multiscattering_fini(Atmosphere* a) {
    if (a->multiscattering_samples) qri::destroy_buffer(a->multiscattering_samples);
    if (a->multiscattering_lut) qri::destroy_texture(a->multiscattering_lut);
    if (a->multiscattering_timer) qri::destroy_timer(a->multiscattering_timer);
    a->multiscattering_samples = nullptr;
    a->multiscattering_lut = nullptr;
    a->multiscattering_timer = nullptr;
}

}  // namespace

// Expects a record that owns nothing, because the pointers are overwritten without releasing what
// they held. There is no return value: after a failure the record is back to its default state,
// with everything made so far released.
void atmosphere_init(Atmosphere* atmosphere, qri::Context* ctx) {
    Atmosphere* a = atmosphere;
    a->ctx = ctx;
    // Evaluation stops at the first part that fails, so later parts are never started on top of a
    // missing one.
    bool ok = atmosphere_transmittance_init(a) && atmosphere_multiscattering_init(a) && atmosphere_lut_init(a);
    if (ok) {
        a->sky_program = find_program(ctx, "atmosphere", "FOR_MAIN", 0);
        ok = a->sky_program != nullptr;
    }
    if (ok) {
        a->sky_timer = qri::create_timer(ctx, "Atmosphere");
        ok = a->sky_timer != nullptr;
    }
    if (ok) {
        a->sky_lut_timer = qri::create_timer(ctx, "Atmosphere LUT");
        ok = a->sky_lut_timer != nullptr;
    }
    if (!ok) atmosphere_fini(a);
}

// Releases only the table's texture, target and timer; both program pointers stay, as they are
// borrowed.
void atmosphere_lut_fini(Atmosphere* atmosphere) {
    Atmosphere* a = atmosphere;
    if (a->lut) qri::destroy_texture(a->lut);
    if (a->lut_target) qri::destroy_target(a->lut_target);
    if (a->lut_timer) qri::destroy_timer(a->lut_timer);
    a->lut = nullptr;
    a->lut_target = nullptr;
    a->lut_timer = nullptr;
}

// Accepts a record at any stage of `atmosphere_init`, as each object is checked before it is
// destroyed. The final reset also clears the borrowed programs, the context and the flags that the
// passes keep between calls.
void atmosphere_fini(Atmosphere* atmosphere) {
    Atmosphere* a = atmosphere;
    atmosphere_lut_fini(a);
    atmosphere_multiscattering_fini(a);
    atmosphere_transmittance_fini(a);
    if (a->sky_timer) qri::destroy_timer(a->sky_timer);
    if (a->sky_lut_timer) qri::destroy_timer(a->sky_lut_timer);
    // A finished samples upload not yet seen by the pass is retired here, so frame execution reclaims its
    // promise and transfer.
    if (a->multiscattering_upload) qri::promise_poll(a->multiscattering_upload);
    *a = Atmosphere{};
}

// ---- Passes --------------------------------------------------------------------------------------------

namespace {

// Kinds whose value starts at the first word of its register; `write_words` ignores the offset for
// them.
bool wide_kind(qri::Value_Kind k) {
    using K = qri::Value_Kind;
    return k == K::VEC4 || k == K::IVEC4 || k == K::MAT3X3 || k == K::MAT4X4;
}

// Writes a uniform by its declared position, marking its register changed only when the value differs.
void write_words(qri::Program* program, usize position, std::span<const u32> words, bool as_floats) {
    // Positions the program does not declare, and below, uniforms without a valid register, are
    // skipped silently, so callers need not know which uniforms a program kept.
    if (position >= program->uniforms.size()) return;
    const qri::Uniform& u = program->uniforms[position];
    if (u.register_ < 0 || u.register_ >= (i64)program->registers.size()) return;
    u8* data = program->registers[(usize)u.register_].data;
    // Offsets count bits and a word has 32, so an offset of 96 starts at word 3.
    const usize first = wide_kind(u.properties.kind) ? 0 : (usize)(u.offset / 32);
    // A register is treated as 16 words, the size of a 4x4 matrix. Three words starting at word 13
    // just fit; starting at word 14 they would end at 17 and are refused.
    if (first + words.size() > 16) return;
    bool changed = false;
    for (usize i = 0; i < words.size() && !changed; ++i) {
        u32 old;
        std::memcpy(&old, data + 4 * (first + i), 4);
        // As floats, 0.0 and -0.0 are equal and cause no write, while a NaN differs even from
        // itself and is written each time. Integers are compared bit for bit.
        changed = as_floats ? std::bit_cast<f32>(old) != std::bit_cast<f32>(words[i]) : old != words[i];
    }
    if (!changed) return;
    // The whole value is copied even when just one word differs.
    std::memcpy(data + 4 * first, words.data(), words.size() * 4);
    const u64 r = (u64)u.register_;
    // One bit per register, 64 to a word: register 70 is bit 6 of word 1.
    program->dirty_registers[r / 64] |= u64{1} << (r % 64);
}

// Sets uniforms in declaration order, counting positions as it goes.
struct Uniform_Writer {
    qri::Program* program;
    // Advances on each write, even one that `write_words` skips, so the uniforms that follow keep
    // their places. Calls must therefore follow the technique's declaration order exactly.
    usize position = 0;

    void binding(i32 index) {
        // Compared as an integer: the bits of -1 would read as a NaN and mark the register changed
        // every time.
        const u32 w = std::bit_cast<u32>(index);
        write_words(program, position++, {&w, 1}, false);
    }
    void f(f32 v) {
        const u32 w = std::bit_cast<u32>(v);
        write_words(program, position++, {&w, 1}, true);
    }
    void v3(const std::array<f32, 3>& v) {
        const u32 w[] = {std::bit_cast<u32>(v[0]), std::bit_cast<u32>(v[1]), std::bit_cast<u32>(v[2])};
        // Three words, but one uniform, so the position moves by one.
        write_words(program, position++, w, true);
    }
    // The medium and radii, in the order every atmosphere technique declares them; the Mie asymmetry
    // only where the technique has it.
    void medium(const Atmosphere_Parameters& p, bool asymmetry) {
        v3(p.scatter_rayleigh);
        f(p.density_rayleigh);
        f(p.scatter_mie);
        // When left out, the position does not move, because the technique does not declare it at
        // all. In the transmittance pass, with its binding at 0, the Mie absorption then sits at
        // position 4 instead of 5.
        if (asymmetry) f(p.asymmetry_mie);
        f(p.absorb_mie);
        f(p.density_mie);
        v3(p.absorb_ozone);
        f(p.ozone_center_height);
        f(p.ozone_thickness);
        f(p.planet_radius);
        f(p.atmosphere_radius);
    }
};

// Linear filtering, no mipmapping, clamped to the edge on every axis, levels of detail 0 to 1000.
qri::Sampler_State lut_sampler() {
    qri::Sampler_State s{};
    s.min_filter = s.mag_filter = 1;
    s.wrap_s = s.wrap_t = s.wrap_r = 2;
    s.min_lod = 0;
    s.max_lod = 1000;
    return s;
}

// One group per 16 texels along each axis, rounded up so that a partial group still covers the
// edge: 96 texels need 6 groups, 100 need 7.
std::array<u32, 3> groups_over(const qri::Texture* t) { return {(t->extent[0] + 15) / 16, (t->extent[1] + 15) / 16, 1}; }

// A pass's debug group and timer, opened in that order and closed in reverse, each only when opened.
class Pass_Scope {
public:
    Pass_Scope(qri::Context* ctx, std::string_view group, qri::Timer* timer) : ctx_(ctx), timer_(timer) {
        group_begun_ = qri::debug_begin(ctx, -1, group);
        timer_begun_ = qri::profile_begin(ctx, timer);
    }
    ~Pass_Scope() {
        qri::profile_end(ctx_, timer_, timer_begun_);
        qri::debug_end(ctx_, group_begun_);
    }
    // A copy would close the same group and timer a second time.
    Pass_Scope(const Pass_Scope&) = delete;
    Pass_Scope& operator=(const Pass_Scope&) = delete;

private:
    qri::Context* ctx_;
    qri::Timer* timer_;
    bool group_begun_ = false;
    bool timer_begun_ = false;
};

// Null when there is no technique program or it is not ready. It is evaluated on every call, so a
// pass that returned false can succeed later and a different program can be picked up.
qri::Program* usable(qri::Context* ctx, qri::Technique_Program* tp) {
    if (!tp) return nullptr;
    const qri::Program_Evaluation e = qri::technique_program_evaluate(ctx, *tp);
    return e.ready ? e.program : nullptr;
}

// True once the samples upload has succeeded (retiring its promise). A failed upload is retired and
// recorded again; until the new one succeeds the pass cannot run.
bool samples_ready(Atmosphere* a) {
    // No upload could be recorded last time. The flag is needed because a null promise alone means
    // success below. Even when recording works now, the data has not arrived, so the answer is
    // still false.
    if (a->samples_upload_missing) {
        a->multiscattering_upload = upload_samples(a->multiscattering_samples);
        a->samples_upload_missing = a->multiscattering_upload == nullptr;
        return false;
    }
    // With the flag clear, null means an earlier call already saw the upload succeed.
    if (!a->multiscattering_upload) return true;
    qri::Promise_Data& state = *a->multiscattering_upload;
    u8 expected = qri::READY;
    // Moves the promise from ready to consumed in one step, which retires it; the pointer must not
    // be used afterwards, so it is dropped. While the upload is still under way neither exchange
    // succeeds and the function returns false.
    if (state.compare_exchange(expected, qri::CONSUMED)) {
        a->multiscattering_upload = nullptr;
        return true;
    }
    expected = qri::FAILED;
    if (state.compare_exchange(expected, qri::CONSUMED)) {
        // Logged once per record, so an upload that keeps failing does not fill the log.
        if (!a->samples_upload_failure_logged) {
            core::log_error("Atmosphere: the multiscattering samples upload failed, uploading again");
            a->samples_upload_failure_logged = true;
        }
        a->multiscattering_upload = upload_samples(a->multiscattering_samples);
        a->samples_upload_missing = a->multiscattering_upload == nullptr;
    }
    return false;
}

}  // namespace

// False means nothing was dispatched and the table keeps its old contents, so the caller has to
// try again. The scope opens before the program check, so the group and timer also surround a call
// that gives up.
bool atmosphere_transmittance_update(Atmosphere* atmosphere, const Atmosphere_Parameters& parameters) {
    Atmosphere* a = atmosphere;
    Pass_Scope scope(a->ctx, "Atmosphere Transmittance", a->transmittance_timer);
    qri::Program* program = usable(a->ctx, a->transmittance_program);
    if (!program) return false;
    Uniform_Writer u{program};
    u.binding(0);
    u.medium(parameters, false);
    const qri::Image_Descriptor images[] = {
        {a->transmittance_lut, 0, qri::Value_Access{qri::VALUE_ACCESS_WRITE, 0}, {}}};
    qri::dispatch(program, {}, images, {}, groups_over(a->transmittance_lut));
    // The sky view table samples this one, so whatever was drawn from the old contents is out of
    // date and `atmosphere_lut_current` returns false until the next draw.
    a->lut_drawn = false;
    return true;
}

// Samples the transmittance table, so `atmosphere_transmittance_update` has to have filled it
// first.
bool atmosphere_multiscattering_update(Atmosphere* atmosphere, const Atmosphere_Parameters& parameters) {
    Atmosphere* a = atmosphere;
    Pass_Scope scope(a->ctx, "Atmosphere Multiscattering", a->multiscattering_timer);
    // Checked before the program, so the upload's promise is followed up even while the program is
    // not ready.
    if (!samples_ready(a)) return false;
    qri::Program* program = usable(a->ctx, a->multiscattering_program);
    if (!program) return false;
    Uniform_Writer u{program};
    u.binding(0);
    u.binding(0);
    u.medium(parameters, true);
    u.v3(MULTISCATTERING_ALBEDO);
    u.v3(MULTISCATTERING_SUN_INTENSITY);
    qri::Buffer_Descriptor buffer{};
    buffer.buffer = a->multiscattering_samples;
    buffer.access.access = qri::VALUE_ACCESS_READ;
    buffer.offset = 0;
    buffer.length = a->multiscattering_samples->requested_size;
    const qri::Buffer_Descriptor buffers[] = {buffer};
    const qri::Image_Descriptor images[] = {
        {a->multiscattering_lut, 0, qri::Value_Access{qri::VALUE_ACCESS_WRITE, 0}, {}}};
    const qri::Texture_Descriptor samplers[] = {{a->transmittance_lut, lut_sampler()}};
    qri::dispatch(program, buffers, images, samplers, groups_over(a->multiscattering_lut));
    a->lut_drawn = false;
    return true;
}

// Azimuth turns from +x towards +z, and a positive elevation gives a negative y. Azimuth 0 and
// elevation 0 give (1, 0, 0); azimuth 90 gives (0, 0, 1); elevation 90 gives (0, -1, 0), each up
// to rounding.
std::array<f32, 3> atmosphere_sun_direction(f32 azimuth_degrees, f32 elevation_degrees) {
    const f32 degrees = 0.017453292f;
    const f32 a = azimuth_degrees * degrees;
    const f32 e = -elevation_degrees * degrees;
    std::array<f32, 3> d = {std::cos(a) * std::cos(e), std::sin(e), std::sin(a) * std::cos(e)};
    // The length is already 1 apart from rounding; dividing by it removes that small error.
    const f32 length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (f32& c : d) c /= length;
    return d;
}

// Needs the transmittance table, and with multiple scattering on the other table too, so it runs
// after their passes.
bool atmosphere_lut_update(Atmosphere* atmosphere, const Atmosphere_Parameters& parameters) {
    Atmosphere* a = atmosphere;
    Pass_Scope scope(a->ctx, "Atmosphere LUT", a->lut_timer);
    const bool multiscattering = parameters.multiscattering;
    qri::Program* program = usable(a->ctx, multiscattering ? a->lut_program_multiscattering : a->lut_program);
    if (!program) return false;
    Uniform_Writer u{program};
    u.binding(0);
    // Left out of the plain program, the multiple-scattering table's uniform still holds its position.
    if (multiscattering) u.binding(1);
    else u.position++;
    u.medium(parameters, true);
    u.v3(SKY_VIEW_EYE_POSITION);
    u.v3(atmosphere_sun_direction(parameters.azimuth, parameters.elevation));
    // Colour and intensity are sent as one product: colour (1, 0.5, 0.25) at intensity 10 arrives
    // as (10, 5, 2.5).
    u.v3({parameters.sun_color[0] * parameters.sun_intensity, parameters.sun_color[1] * parameters.sun_intensity,
          parameters.sun_color[2] * parameters.sun_intensity});

    // A copy, so setting the viewport leaves the shared default untouched.
    qri::Draw_State state = qri::default_draw_state;
    state.viewports[0] = {0, 0, (f32)a->lut->extent[0], (f32)a->lut->extent[1]};
    const u32 draw_buffers[] = {0};
    const qri::Texture_Descriptor samplers[] = {{a->transmittance_lut, lut_sampler()},
                                                {a->multiscattering_lut, lut_sampler()}};
    // The order matches the binding indices set above: 0 is the transmittance table, 1 the
    // multiple-scattering table, which is left off the list for the plain program.
    const std::span<const qri::Texture_Descriptor> bound(samplers, multiscattering ? 2 : 1);
    // A failed draw still returns true, but it leaves `lut_drawn` false, so
    // `atmosphere_lut_current` keeps asking for another draw.
    a->lut_drawn = qri::draw(a->lut_target, program, draw_buffers, 3, 0, state, qri::Vertex_Input{}, {}, bound);
    a->lut_parameters = parameters;
    a->lut_drawn_with = program;
    return true;
}

// The table is current only if it was drawn since the tables it samples last changed, with equal
// parameters and with the program that would be used now.
bool atmosphere_lut_current(const Atmosphere* atmosphere, const Atmosphere_Parameters& parameters) {
    const Atmosphere* a = atmosphere;
    if (!a->lut_drawn || atmosphere_parameters_changed(parameters, a->lut_parameters)) return false;
    qri::Technique_Program* technique = parameters.multiscattering ? a->lut_program_multiscattering : a->lut_program;
    // A program that has been replaced differs from the remembered one. If none is ready this
    // compares null with the program of a completed draw, so the answer is false.
    return usable(a->ctx, technique) == a->lut_drawn_with;
}

}  // namespace qrf
