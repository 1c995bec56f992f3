#include "relvyn/app.h"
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

int run(int argc, char** argv) {
    Runtime_Services& services = runtime_services();
    App& app = application();
    app.arguments.assign(argv, argv + argc);

    start_runtime_services(services, app);
    start_node_registry(app);
    // The window and user interface, the settings, the first project and the run loop come here once
    // they exist.
    shutdown(services, app);
    return 0;
}

}  // namespace relvyn
