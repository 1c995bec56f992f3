// The frame's definition reports: a terrain definition that the device cannot hold, or whose textures
// it refused, goes back into the project's settings as the one the engine runs, and a popup says so.
#include <fmt/format.h>

#include "core/log.h"
#include "relvyn/app/app.h"
#include "relvyn/app/terrain_frame.h"
#include "relvyn/config/engine_settings.h"
#include "relvyn/project/project.h"

namespace relvyn {

namespace {

// Turns what the terrain engine reports about its definition into changed project settings and a
// dialog. Both report functions work in the same order: return when there is nothing to tell,
// store the running definition if a project is given, then build the message from the text helpers
// and pass it to the one function that logs it and shows it. The outcome report is called from the
// frame procedure with the result of the terrain update.
constexpr std::string_view TITLE = "Terrain Definition";

std::string work_text(const terrain::Terrain_Definition& d) {
    // Only the first element of the work resolution is read, and it is printed for both sides.
    const u32 side = terrain::definition_sizes(d, {}).work_resolution[0];
    return fmt::format("{} x {} texels", side, side);
}

// "about 13.3 GB is free" (of the system's memory, of the address space the process may still map, or of
// the GPU's memory), and what the terrain's textures give back when they are released, if any.
std::string room_text(const terrain::Definition_Fit& fit) {
    // The wording for system memory is the default; the two other sources replace it.
    std::string_view where = "is free";
    if (fit.source == qri::Memory_Source::ADDRESS_SPACE) where = "of the program's address space is left";
    if (fit.source == qri::Memory_Source::DEVICE) where = "of the GPU's memory is free";
    const std::string free = fmt::format("about {} {}", bytes_text(fit.device_free), where);
    if (fit.given_back == 0) return free;
    return fmt::format("{}, and about {} more once the terrain's present textures are released", free,
                       bytes_text(fit.given_back));
}

void tell(std::string_view header, const std::string& text) {
    core::log_warning("{}: {}", header, text);
    const std::string_view okay[] = {"Okay"};
    show_dialog(application().dialog, TITLE, header, text, "popup_error", okay, nullptr);
}

}  // namespace

std::string definition_text(const terrain::Terrain_Definition& d) {
    return fmt::format("{} ({} m/pixel over {} m) and a planet of {} x {} texels", work_text(d), d.meters_per_pixel,
                       d.terrain_size_in_meters, d.planet_resolution, d.planet_resolution);
}

// Units are decimal. Below 1,000,000,000 bytes, adding half a megabyte before the integer division
// rounds to the nearest MB: 1,500,000 gives "2 MB", 499,999 gives "0 MB" and 999,999,999 gives
// "1000 MB".
std::string bytes_text(u64 bytes) {
    if (bytes >= 1000000000) return fmt::format("{:.1f} GB", f64(bytes) / 1e9);
    return fmt::format("{} MB", (bytes + 500000) / 1000000);
}

std::string definition_shortfall_text(const terrain::Definition_Fit& fit) {
    return fmt::format("needs about {}; {}", bytes_text(fit.needed), room_text(fit));
}

void report_definition_outcome(Project* project, const terrain::Definition_Outcome& outcome) {
    using terrain::Definition_Change;
    // Every other change leaves the settings alone and opens no dialog.
    if (outcome.change != Definition_Change::refused && outcome.change != Definition_Change::taken_back) return;
    if (project) store_definition(project->settings, outcome.running);
    // Only this message quotes the memory figures of the fit; the two below speak of a refusal by
    // the device.
    if (outcome.change == Definition_Change::refused) {
        tell("Not enough memory for this definition",
             fmt::format("{} need about {}; {}. The terrain stays at {}.", definition_text(outcome.asked),
                         bytes_text(outcome.fit.needed), room_text(outcome.fit), work_text(outcome.running)));
        return;
    }
    const std::string asked = definition_text(outcome.asked);
    // Equal definitions mean the terrain did not move to another one, so the text must not say
    // that it went back.
    if (outcome.running == outcome.asked) {
        tell("The graphics device could not make the terrain's textures",
             fmt::format("At {} the device refused memory for textures, and no smaller definition is left.", asked));
        return;
    }
    tell("The graphics device could not make the terrain's textures",
         fmt::format("At {} the device refused memory for textures. The terrain went back to {}.", asked,
                     definition_text(outcome.running)));
}

void report_lowered_start(Project* project, const terrain::Definition_Start& start) {
    if (!start.lowered) return;
    // Read before the store below overwrites the settings; afterwards the message would name the
    // running definition as the one asked for. With no project, both names come from the start's
    // definition.
    const terrain::Terrain_Definition asked = project ? terrain::definition_of(project->settings) : start.definition;
    if (project) store_definition(project->settings, start.definition);
    tell("The project was opened at a smaller definition",
         fmt::format("The project asks for {}, which need about {}; {}. It runs at {} instead; saving the project "
                     "keeps that definition.",
                     definition_text(asked), bytes_text(start.fit.needed), room_text(start.fit),
                     definition_text(start.definition)));
}

}  // namespace relvyn
