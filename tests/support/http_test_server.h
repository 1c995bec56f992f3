/*
 * Runs an HTTP server as a child process and exchanges everything with it through a private
 * temporary folder and two pipes. Starting it spawns the script and waits for the port number on
 * its standard output; setting a route rewrites a JSON file in the folder, and the request list is
 * parsed from a log there. For HTTPS it uses certificates made on first use and shared by the
 * whole test program. Start must succeed before URLs, routes or requests mean anything, and
 * stopping ends the child and deletes the folder.
 */
#pragma once
// A local HTTP or HTTPS server for tests (tests/support/http_test_server.py run with python3), and a
// test certificate authority with a server certificate for 127.0.0.1, made with the openssl program.
//
//     test_http::Server server;
//     ASSERT_TRUE(server.start(/*tls=*/true));
//     server.set_route("/a", {.status = 200, .headers = {{"Cache-Control", "max-age=60"}}, .body = "hi"});
//     ... fetch server.url("/a") ...
//     server.requests()  -> what the server was asked, in order
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace test_http {

// Runs a program found through PATH and waits for it. Returns its exit code, or -1 when it could
// not be spawned or was ended by a signal. The arguments are taken by value because argv points
// into these strings, which must stay alive and writable until the spawn.
inline int run_program(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 go to /dev/null, keeping the program's messages out of the test output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string make_temp_dir(const char* stem) {
    std::string base = std::filesystem::temp_directory_path().string() + "/" + stem + "_XXXXXX";
    // mkdtemp replaces the six X characters inside `base` itself and creates the folder for the
    // current user only. An empty result means failure.
    char* made = mkdtemp(base.data());
    return made ? std::string(made) : std::string();
}

// A certificate authority and a server certificate for the address 127.0.0.1 signed by it, made
// once per test program in a private folder; also a certificate of the same authority for another
// host name, and a second authority. `ok` is false when openssl could not make them.
struct Tls_Files {
    std::string dir, ca, cert, key, other_ca, other_host_cert, other_host_key;
    bool ok = false;

    // Any early exit or failed openssl run leaves `ok` false.
    Tls_Files() {
        dir = make_temp_dir("http_tls");
        if (dir.empty()) return;
        ca = dir + "/ca.pem";
        other_ca = dir + "/other_ca.pem";
        cert = dir + "/server.pem";
        key = dir + "/server.key";
        other_host_cert = dir + "/other_host.pem";
        other_host_key = dir + "/other_host.key";
        // The temporary stream closes at the end of the statement, so the extension file is
        // complete before openssl reads it.
        std::ofstream(dir + "/ext.cnf") << "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                                           "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n";
        std::ofstream(dir + "/other_ext.cnf") << "subjectAltName=DNS:other.invalid\nbasicConstraints=CA:FALSE\n"
                                                 "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n";
        // Makes a key and a signing request, then has `ca` sign it. The extensions come from `ext`
        // at the signing step. Both leaf certificates are signed by the same authority and differ
        // in the name they cover, so the second one fails on the host name and not on trust.
        auto new_leaf = [&](const std::string& pem, const std::string& k, const char* name, const std::string& ext) {
            return run_program({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                "-keyout", k, "-out", pem + ".csr", "-subj", name}) == 0 &&
                   run_program({"openssl", "x509", "-req", "-in", pem + ".csr", "-CA", ca, "-CAkey", dir + "/ca.key",
                                "-CAcreateserial", "-out", pem, "-days", "2", "-extfile", ext}) == 0;
        };
        auto new_ca = [&](const std::string& pem, const std::string& k, const char* name) {
            return run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                "-nodes", "-keyout", k, "-out", pem, "-days", "2", "-subj", name, "-addext",
                                "basicConstraints=critical,CA:TRUE", "-addext",
                                "keyUsage=critical,keyCertSign,cRLSign"}) == 0;
        };
        // The order matters: signing a leaf needs ca.pem and ca.key from the first step. The chain
        // stops at the first failure.
        ok = new_ca(ca, dir + "/ca.key", "/CN=Relvyn Test CA") &&
             new_ca(other_ca, dir + "/other_ca.key", "/CN=Relvyn Other CA") &&
             new_leaf(cert, key, "/CN=127.0.0.1", dir + "/ext.cnf") &&
             new_leaf(other_host_cert, other_host_key, "/CN=other.invalid", dir + "/other_ext.cnf");
    }
    ~Tls_Files() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

inline const Tls_Files& tls_files() {
    // Built on the first call, so a program that never asks for certificates never runs openssl.
    // The folder is removed when the program exits.
    static Tls_Files files;
    return files;
}

struct Route {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers{};
    std::string body{};
    // The answer to a request that carries If-Modified-Since; 0 answers it like any other.
    int ims_status = 0;
    std::vector<std::pair<std::string, std::string>> ims_headers{};
    std::string ims_body{};
};

// One line of the server's log, split at its tabs.
struct Logged_Request {
    std::string method;
    std::string path;
    std::string if_modified_since;  // "-" when the request had none
};

class Server {
public:
    Server() = default;
    // A copy would own the same process, pipe and folder, and both would try to end and delete
    // them.
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    ~Server() { stop(); }

    // Starts the server; with `tls` it speaks HTTPS with the certificate of `tls_files()` for
    // 127.0.0.1, or with `other_host` the one made out to another host name.
    bool start(bool tls, bool other_host = false) {
        dir_ = make_temp_dir("http_server");
        if (dir_.empty()) return false;
        tls_ = tls;
        std::vector<std::string> args = {"python3", std::string(RELVYN_SOURCE_DIR "/tests/support/http_test_server.py"),
                                         "--log", dir_ + "/requests.log", "--routes", dir_ + "/routes.json"};
        if (tls) {
            // Checked before anything is spawned, so a missing or failing openssl makes start
            // return false.
            if (!tls_files().ok) return false;
            const Tls_Files& t = tls_files();
            args.insert(args.end(), {"--cert", other_host ? t.other_host_cert : t.cert, "--key",
                                     other_host ? t.other_host_key : t.key});
        }
        std::ofstream(dir_ + "/requests.log").flush();
        int in[2], out[2];
        // Close-on-exec leaves the child with just the copies made on descriptors 0 and 1. If it
        // also inherited the write end of its own input, it would not see end of file when stop
        // closes that pipe.
        if (pipe2(in, O_CLOEXEC) != 0) return false;
        if (pipe2(out, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops the child's ends. With out[1] still open here, a child that died early
        // would not produce end of file on out[0].
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        if (rc != 0) {
            // Zero marks that there is no child, so stop has nothing to signal.
            pid_ = 0;
            close(out[0]);
            return false;
        }
        // The first line is the port; a server that does not start within the limit counts as failed.
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        // The port may arrive in pieces, so they are joined until a newline appears. Each wait
        // lasts at most 30 seconds; a timeout, an error or end of file ends the loop.
        while (line.find('\n') == std::string::npos && poll(&p, 1, 30000) == 1) {
            char buffer[64];
            ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            line.append(buffer, static_cast<size_t>(n));
        }
        close(out[0]);
        // "40123\n" gives 40123; an empty or non-numeric line gives 0 and so false. A child that
        // was spawned but gave no port is still ended by stop or the destructor.
        port_ = std::atoi(line.c_str());
        return port_ > 0;
    }

    // May be called repeatedly, as each part is reset once released. The child is waited for
    // before the folder goes, so it is no longer using the files and leaves no zombie.
    void stop() {
        if (stdin_ >= 0) close(stdin_);
        stdin_ = -1;
        // The test for a positive id matters: kill with 0 would signal the test program's whole
        // process group.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        pid_ = 0;
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
        dir_.clear();
    }

    int port() const { return port_; }
    // "127.0.0.1:<port><path>": a URL without a scheme.
    std::string host_path(const std::string& path) const { return "127.0.0.1:" + std::to_string(port_) + path; }
    std::string url(const std::string& path) const { return (tls_ ? "https://" : "http://") + host_path(path); }

    // Adds the route, or replaces the one for the same path, then writes out the full set again.
    // Call it after start, which creates the folder.
    void set_route(const std::string& path, const Route& route) {
        routes_[path] = route;
        std::string json = "{";
        bool first = true;
        for (const auto& [p, r] : routes_) {
            json += first ? "" : ",";
            first = false;
            // Route "/a" with body "hi" and no headers becomes
            // "/a":{"status":200,"headers":[],"body_hex":"6869"}. Hex lets a body hold any bytes,
            // including nulls.
            json += quote(p) + ":{\"status\":" + std::to_string(r.status) + ",\"headers\":" + pairs(r.headers) +
                    ",\"body_hex\":" + quote(hex(r.body));
            if (r.ims_status) {
                json += ",\"ims_status\":" + std::to_string(r.ims_status) + ",\"ims_headers\":" + pairs(r.ims_headers) +
                        ",\"ims_body_hex\":" + quote(hex(r.ims_body));
            }
            json += "}";
        }
        json += "}";
        // Written whole under another name and renamed, so the server never reads half a file.
        std::string temp = dir_ + "/routes.json.new";
        std::ofstream(temp, std::ios::binary | std::ios::trunc) << json;
        std::filesystem::rename(temp, dir_ + "/routes.json");
    }

    std::vector<Logged_Request> requests() const {
        std::vector<Logged_Request> out;
        // The log is read from its beginning on each call, so the result covers the requests
        // logged so far. A log that cannot be opened gives an empty list.
        std::ifstream in(dir_ + "/requests.log");
        for (std::string line; std::getline(in, line);) {
            std::istringstream fields(line);
            Logged_Request r;
            std::getline(fields, r.method, '\t');
            std::getline(fields, r.path, '\t');
            std::getline(fields, r.if_modified_since);
            out.push_back(r);
        }
        return out;
    }

    // How many requests asked for `path`.
    int count(const std::string& path) const {
        int n = 0;
        for (const Logged_Request& r : requests()) n += r.path == path;
        return n;
    }

private:
    static std::string hex(const std::string& bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes) {
            // High half first: byte 0x1f gives digit 1, then digit f.
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    }
    static std::string quote(const std::string& text) {
        std::string out = "\"";
        // Unsigned, so that bytes from 0x80 up compare and print as 128 to 255 and not as negative
        // numbers.
        for (unsigned char c : text) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20 || c >= 0x7f) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else {
                out += static_cast<char>(c);
            }
        }
        return out + "\"";
    }
    // Builds an array of pairs such as [["A","1"],["B","2"]]. Unlike a JSON object, it keeps the
    // order of headers and allows a name to repeat.
    static std::string pairs(const std::vector<std::pair<std::string, std::string>>& list) {
        std::string out = "[";
        for (size_t i = 0; i < list.size(); i++) out += (i ? ",[" : "[") + quote(list[i].first) + "," + quote(list[i].second) + "]";
        return out + "]";
    }

    std::string dir_;
    bool tls_ = false;
    pid_t pid_ = 0;
    // -1 means no pipe, since 0 is a valid descriptor.
    int stdin_ = -1;
    int port_ = 0;
    std::map<std::string, Route> routes_;
};

}  // namespace test_http
