#include <cstdio>

#include "core/core.h"
#include "relvyn/relvyn.h"

namespace relvyn {

std::string_view banner() {
    static constexpr std::string_view text =
        "\n"
        " ____   _____  _     __     __ __   __ _   _    \n"
        "|  _ \\ | ____|| |    \\ \\   / / \\ \\ / /| \\ | |   \n"
        "| |_) ||  _|  | |     \\ \\ / /   \\ V / |  \\| |   \n"
        "|  _ < | |___ | |___   \\ V /     | |  | |\\  |   \n"
        "|_| \\_\\|_____||_____|   \\_/      |_|  |_| \\_|   \n"
        "                                                \n";
    return text;
}

int run(int, char**) {
    core::log(core::Info, banner());
    return 0;
}

}  // namespace relvyn
