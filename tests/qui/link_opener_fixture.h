#pragma once
// A stand-in xdg-open for link tests: the file-system tests' stand-in tools (a script first on the
// search path that records each call's arguments) under the name xdg-open, and a file-system context
// whose process provider is the real "posix" one, given to the UI context.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qio/dialog_tool_fixture.h"
#include "qio/qio.h"
#include "qui/context.h"

namespace link_test {

struct Fake_Opener {
    qio_test::Fake_Tools tools;
    qio::Context files;
    qui::Context* ui = nullptr;

    explicit Fake_Opener(qui::Context& ctx) : ui(&ctx) {
        tools.install(std::filesystem::temp_directory_path() /
                      ("relvyn_xdg_open_" + std::to_string(getpid()) + "_" +
                       std::to_string(reinterpret_cast<uintptr_t>(this))));
        tools.add("xdg-open", 0);
        tools.answer("xdg-open", 0, "");
        files.process_provider = &qio::posix_process_provider;
        files.environment["PATH"] = "/usr/bin:/bin";  // the child's environment: the script runs cat
        ctx.qio_ctx = &files;
    }
    ~Fake_Opener() {
        if (ui && ui->qio_ctx == &files) ui->qio_ctx = nullptr;
        const std::string dir = tools.dir;
        tools.uninstall();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Every call so far, each as its argument list (without the program name).
    std::vector<std::vector<std::string>> calls() const { return tools.calls("xdg-open"); }
};

}  // namespace link_test
