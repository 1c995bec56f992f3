// The settings file: the input as "exe://config.ini" (a file of a memory mount named "exe"), read by
// `load_config` into a settings record, a UI context and a panel layout as at start-up, and its text
// written back; the INI reader's sections and ordered entries over the same text.
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "ini/ini.h"
#include "qui/context.h"
#include "qui/style.h"
#include "relvyn/config/file.h"

namespace {

qui::Context* ui = nullptr;
qio::Mount* exe = nullptr;

bool write_config(std::span<const std::uint8_t> bytes) {
    qio::Context* files = &qio::global_context();
    auto [stream, ok] = qio::stream_open_file_on(files, exe, "config.ini",
                                                 qio::File_Flag::WRITE | qio::File_Flag::CREATE);
    if (!ok) return false;
    const bool written = bytes.empty() || qio::stream_write_full(stream, bytes.data(), bytes.size());
    return qio::stream_close(stream) && written;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    qio::Context* files = &qio::global_context();
    auto [mount, ok] =
        qio::mount(files, "exe", qio::Mount_Flag::READ | qio::Mount_Flag::WRITE, &qio::mem_operations, {});
    if (!ok) __builtin_trap();
    exe = mount;
    files->exe_mount = mount;
    ui = qui::create_context(nullptr, nullptr, nullptr, qui::default_style());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quiet();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ini::Ini_Sections sections = ini::load_text(text);
    ini::delete_loaded(sections);
    ini::load_section_entries(text, "shortcuts");
    if (!write_config({data, size})) return 0;

    // The start-up reads the file once into a fresh style: every input starts from the default one.
    ui->style = qui::default_style();
    ui->default_style = ui->style;
    relvyn::Application_Settings settings;
    relvyn::Panel_Layout layout{};
    f64 sleep = 0;
    std::string window;
    relvyn::Config_Targets targets;
    targets.settings = &settings;
    targets.ui = ui;
    targets.live_layout = &layout;
    targets.debug_sleep = &sleep;
    targets.window_to_open = &window;
    relvyn::load_config(targets);
    const std::string written = relvyn::config_text(targets);
    core::free_all_temp();
    return written.empty() ? 0 : 0;
}
