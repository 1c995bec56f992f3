// The home screen's lists from the network: a channel feed cut by its markers and a strict JSON list of
// videos, each made into items of a home-screen context (emptied again after every input).
#include <string_view>

#include "fuzz_support.h"
#include "qui/context.h"
#include "qui/home_screen/home_screen.h"
#include "qui/style.h"

namespace {
qui::Context* ui = nullptr;
qui::home_screen::Home_Screen_Context* screen = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    ui = qui::create_context(nullptr, nullptr, nullptr, qui::default_style());
    screen = new qui::home_screen::Home_Screen_Context;
    qui::home_screen::init_context(*ui, screen, nullptr, nullptr);
    screen->video_base_url = "https://videos.example";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quiet();
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    qui::home_screen::add_channel_feed_items(screen, body);
    qui::home_screen::add_json_list_items(screen, body);
    qui::home_screen::sort_items(screen->items, qui::home_screen::Item_Sort_Field::Name, true);
    qui::home_screen::clear_items(screen);
    core::free_all_temp();
    return 0;
}
