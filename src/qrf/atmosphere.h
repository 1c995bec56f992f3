#pragma once
// The atmosphere of the 3D viewport: three look-up tables computed on the GPU (transmittance, multiple
// scattering, sky view), the programs, timers, sample buffer and render target behind them, and the
// three passes that fill the tables from a set of atmosphere parameters.
//
// `atmosphere_init` makes every object in one go and leaves the record all zero when any step fails;
// `atmosphere_fini` releases whatever is present. The record is complete exactly when `ctx` is set.
// Main thread only; the passes record into the record's render context.
#include <array>

#include "core/types.h"
#include "qri/promise.h"

namespace qri {
struct Context;
struct Texture;
struct Target;
struct Timer;
struct Buffer;
struct Technique_Program;
struct Program;
}  // namespace qri

namespace qrf {

// The inputs of the tables in SI units (metres, coefficients per metre, degrees for the sun).
struct Atmosphere_Parameters {
    std::array<f32, 3> scatter_rayleigh{};  // Rayleigh scattering per metre at ground level
    f32 density_rayleigh = 0;               // Rayleigh scale height, metres
    f32 scatter_mie = 0;                    // Mie scattering per metre at ground level
    f32 asymmetry_mie = 0;                  // Mie phase asymmetry g
    f32 absorb_mie = 0;                     // Mie absorption per metre at ground level
    f32 density_mie = 0;                    // Mie scale height, metres
    std::array<f32, 3> absorb_ozone{};      // ozone absorption per metre at the layer's centre
    f32 ozone_center_height = 0;            // metres above the ground
    f32 ozone_thickness = 0;                // metres
    f32 planet_radius = 0;                  // metres
    f32 atmosphere_radius = 0;              // metres
    f32 azimuth = 0;                        // sun azimuth, degrees
    f32 elevation = 0;                      // sun elevation, degrees
    f32 sun_intensity = 0;
    std::array<f32, 3> sun_color{};         // linear RGB
    bool multiscattering = false;           // the sky view adds multiple scattering
};

// Field by field with 32-bit float equality; `planet_radius` is not compared.
bool atmosphere_parameters_changed(const Atmosphere_Parameters& a, const Atmosphere_Parameters& b);

struct Atmosphere {
    qri::Context* ctx = nullptr;
    qri::Technique_Program* sky_program = nullptr;
    qri::Technique_Program* transmittance_program = nullptr;
    qri::Texture* transmittance_lut = nullptr;
    qri::Timer* transmittance_timer = nullptr;
    qri::Buffer* multiscattering_samples = nullptr;
    qri::Texture* multiscattering_lut = nullptr;
    qri::Technique_Program* multiscattering_program = nullptr;
    qri::Promise multiscattering_upload = nullptr;  // the samples upload until it is seen done
    qri::Timer* multiscattering_timer = nullptr;
    qri::Texture* lut = nullptr;
    qri::Target* lut_target = nullptr;
    qri::Technique_Program* lut_program = nullptr;
    qri::Technique_Program* lut_program_multiscattering = nullptr;
    qri::Timer* lut_timer = nullptr;
    Atmosphere_Parameters parameters;  // what the transmittance and multiple-scattering tables hold
    // The sky-view table's last draw: the parameters and the program it was drawn with. It reads only
    // those and the two tables (its eye position is fixed), so while they are unchanged it is current.
    bool lut_drawn = false;
    Atmosphere_Parameters lut_parameters;
    const qri::Program* lut_drawn_with = nullptr;
    qri::Timer* sky_timer = nullptr;
    qri::Timer* sky_lut_timer = nullptr;
    // A samples upload that failed is made again: set while no new upload could be recorded yet, so the
    // multiple-scattering pass keeps trying; the failure is logged once per atmosphere.
    bool samples_upload_missing = false;
    bool samples_upload_failure_logged = false;
};

// Sizes of the tables.
constexpr u32 TRANSMITTANCE_LUT_SIZE = 128;
constexpr u32 MULTISCATTERING_LUT_SIZE = 128;
constexpr u32 SKY_VIEW_LUT_SIZE = 64;
constexpr u32 ATMOSPHERE_SAMPLE_COUNT = 64;

// The 64 fixed sample pairs (u1, u2) in [0, 1) of the multiple-scattering pass, from a permuted
// congruential generator seeded with 42.
std::array<std::array<f32, 2>, ATMOSPHERE_SAMPLE_COUNT> atmosphere_samples();

// Creates every object of the record (which must be all zero); on any failure releases what was made
// and leaves the record all zero.
void atmosphere_init(Atmosphere* atmosphere, qri::Context* ctx);
// Releases every object present and zeroes the record; safe on a zero or partly filled record.
void atmosphere_fini(Atmosphere* atmosphere);
// Releases the sky-view table, its target and its timer, each when present.
void atmosphere_lut_fini(Atmosphere* atmosphere);

// The passes: each records one dispatch or draw between its debug group and timer. False when the
// program is not usable (still building, failed) or, for the multiple-scattering pass, while the
// samples upload has not succeeded; the caller's frame then stops.
bool atmosphere_transmittance_update(Atmosphere* atmosphere, const Atmosphere_Parameters& parameters);
bool atmosphere_multiscattering_update(Atmosphere* atmosphere, const Atmosphere_Parameters& parameters);
bool atmosphere_lut_update(Atmosphere* atmosphere, const Atmosphere_Parameters& parameters);
// True when the sky-view table holds what `parameters` give: drawn for equal parameters with the program
// that would draw it now, and neither table it reads written since.
bool atmosphere_lut_current(const Atmosphere* atmosphere, const Atmosphere_Parameters& parameters);

// Direction of the sunlight (from the sun towards the scene) in the y-up frame of the sky-view table:
// a = azimuth, e = -elevation, (cos a cos e, sin e, sin a cos e) normalised.
std::array<f32, 3> atmosphere_sun_direction(f32 azimuth_degrees, f32 elevation_degrees);

// Fixed inputs of the passes.
constexpr std::array<f32, 3> MULTISCATTERING_ALBEDO = {0.8f, 0.8f, 0.8f};
constexpr std::array<f32, 3> MULTISCATTERING_SUN_INTENSITY = {1.0f, 1.0f, 1.0f};
constexpr std::array<f32, 3> SKY_VIEW_EYE_POSITION = {0.0f, 0.0f, 1300.0f};

}  // namespace qrf
