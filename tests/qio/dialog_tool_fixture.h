#pragma once
// Stand-ins for the outside dialog tools: shell scripts named zenity, yad and kdialog in a folder of the
// test's own, placed first on the search path. Each records its arguments (NUL after each, 0x01 after
// each call) and answers as scripted by files next to it: "<name>.version_status" for "--version", else
// "<name>.stdout" on its output, "<name>.stderr" on its error output (the status of that copy goes to
// "<name>.stderr_rc"; it gives up after 60 s if nobody reads) and "<name>.status" as its exit status.
// With "<name>.wait" it waits that many seconds instead (a dialog nobody answers) and answers nothing.
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qio_fixture.h"

namespace qio_test {

struct Fake_Tools {
    std::string dir;
    std::string saved_path;

    void install(const std::string& folder) {
        dir = folder;
        std::filesystem::create_directories(dir);
        const char* old = std::getenv("PATH");
        saved_path = old ? old : "/usr/bin:/bin";
        setenv("PATH", (dir + ":" + saved_path).c_str(), 1);
    }

    void uninstall() {
        if (!dir.empty()) setenv("PATH", saved_path.c_str(), 1);
        dir.clear();
    }

    // Writes the tool's script; it answers "--version" with `version_status`.
    void add(const std::string& name, int version_status) {
        std::string script = "#!/bin/sh\n"
                             "d='" + dir + "'\n"
                             "n='" + name + "'\n"
                             "printf '%s\\0' \"$@\" >> \"$d/$n.calls\"\n"
                             "printf '\\1' >> \"$d/$n.calls\"\n"
                             "if [ \"$1\" = \"--version\" ]; then\n"
                             "  echo \"$n 1.0\"\n"
                             "  exit $(cat \"$d/$n.version_status\")\n"
                             "fi\n"
                             "if [ -f \"$d/$n.stderr\" ]; then\n"
                             "  timeout 60 cat \"$d/$n.stderr\" >&2\n"
                             "  echo $? > \"$d/$n.stderr_rc\"\n"
                             "fi\n"
                             "if [ -f \"$d/$n.kill\" ]; then kill -9 $$; fi\n"
                             "if [ -f \"$d/$n.wait\" ]; then exec sleep $(cat \"$d/$n.wait\"); fi\n"
                             "[ -f \"$d/$n.stdout\" ] && cat \"$d/$n.stdout\"\n"
                             "exit $(cat \"$d/$n.status\" 2>/dev/null || echo 1)\n";
        write_host_file(dir + "/" + name, script);
        chmod((dir + "/" + name).c_str(), 0755);
        write_host_file(dir + "/" + name + ".version_status", std::to_string(version_status));
    }

    void remove(const std::string& name) { std::filesystem::remove(dir + "/" + name); }

    void answer(const std::string& name, int status, const std::string& out) {
        write_host_file(dir + "/" + name + ".status", std::to_string(status));
        write_host_file(dir + "/" + name + ".stdout", out);
    }

    void set_file(const std::string& name, const std::string& suffix, const std::string& content) {
        write_host_file(dir + "/" + name + "." + suffix, content);
    }

    std::string file(const std::string& name, const std::string& suffix) const {
        return read_host_file(dir + "/" + name + "." + suffix);
    }

    // Every call so far, each as its argument list (without the program name).
    std::vector<std::vector<std::string>> calls(const std::string& name) const {
        std::vector<std::vector<std::string>> out;
        std::string text = file(name, "calls");
        std::vector<std::string> current;
        std::string arg;
        for (char c : text) {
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

    void clear_calls(const std::string& name) { std::filesystem::remove(dir + "/" + name + ".calls"); }
};

}  // namespace qio_test
