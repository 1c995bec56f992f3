#pragma once
// A stand-in xdg-open for link tests: a shell script in a folder of the test's own, placed first on the
// search path, that records each call's arguments (NUL after each, 0x01 after each call). The UI
// context gets a file-system context whose process provider is the real "posix" one.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qio/qio.h"
#include "qui/context.h"

namespace link_test {

struct Fake_Opener {
    std::string dir;
    std::string saved_path;
    qio::Context files;
    qui::Context* ui = nullptr;

    explicit Fake_Opener(qui::Context& ctx) : ui(&ctx) {
        dir = std::filesystem::temp_directory_path() / ("relvyn_xdg_open_" + std::to_string(getpid()) + "_" +
                                                       std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(dir);
        const std::string script = "#!/bin/sh\n"
                                   "printf '%s\\0' \"$@\" >> '" + dir + "/calls'\n"
                                   "printf '\\1' >> '" + dir + "/calls'\n";
        std::ofstream(dir + "/xdg-open") << script;
        chmod((dir + "/xdg-open").c_str(), 0755);
        const char* old = std::getenv("PATH");
        saved_path = old ? old : "/usr/bin:/bin";
        setenv("PATH", (dir + ":" + saved_path).c_str(), 1);
        files.process_provider = &qio::posix_process_provider;
        ctx.qio_ctx = &files;
    }
    ~Fake_Opener() {
        if (ui && ui->qio_ctx == &files) ui->qio_ctx = nullptr;
        setenv("PATH", saved_path.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Every call so far, each as its argument list (without the program name).
    std::vector<std::vector<std::string>> calls() const {
        std::ifstream in(dir + "/calls", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        std::vector<std::vector<std::string>> out;
        std::vector<std::string> current;
        std::string arg;
        for (char c : ss.str()) {
            if (c == '\1') {
                out.push_back(current);
                current.clear();
            } else if (c == '\0') {
                current.push_back(arg);
                arg.clear();
            } else {
                arg.push_back(c);
            }
        }
        return out;
    }
};

}  // namespace link_test
