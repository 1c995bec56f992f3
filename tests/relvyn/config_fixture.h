#pragma once
// The state of one run of the program as far as the settings file reaches, for the tests that read and
// write the settings file.
#include <string>

#include "qui/context.h"
#include "qui/style.h"
#include "relvyn/config/file.h"
#include "relvyn/config/settings.h"

namespace config_test {

// The settings record, a UI context, the live layout the start-up built, and the application state's
// values.
struct Process_State {
    relvyn::Application_Settings settings;
    qui::Context* ui = qui::create_context(nullptr, nullptr, nullptr, qui::default_style());
    relvyn::Panel_Layout live{};
    f64 debug_sleep = 0;
    std::string window_to_open;

    Process_State() {
        for (u8 i = 0; i < 12; ++i) live[i] = static_cast<u8>(i + 1);  // the start-up's default layout
    }
    ~Process_State() {
        qui::fini_context(*ui);
        qui::destroy_context(ui);
    }
    Process_State(const Process_State&) = delete;
    Process_State& operator=(const Process_State&) = delete;

    relvyn::Config_Targets targets() { return {&settings, ui, &live, &debug_sleep, &window_to_open}; }
};

}  // namespace config_test
