#pragma once
// Shared by the home screen's tests: a UI context whose renderer is the render-interface back end over
// the render interface's "qri-null" back end (textures and targets are real render-interface objects,
// nothing is drawn), with the built-in shader archive; a local HTTPS server with its client trusting the
// test authority; and log capture.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../qri/qri_fixtures.h"
#include "http/http.h"
#include "qts/qts.h"
#include "qui/context.h"
#include "qui/renderer/backend_qri.h"
#include "qui/renderer/renderer.h"
#include "qui/style.h"
#include "support/http_test_server.h"

namespace home_screen_test {

// A UI context on the render interface. `fini` runs the context's finalizers (the UI shutdown) and is
// called by the destructor when the test did not.
struct Qri_Ui {
    qri_test::Shader_Archive_Fs fs;
    qri::Context q{};
    qui::Context* ui = nullptr;
    bool ok = false;
    bool finished = false;

    Qri_Ui() {
        ui = qui::create_context(nullptr, &qio::global_context(), nullptr, qui::default_style());
        qui::renderer::Backend_Options o;
        o.backend = "qri-null";
        o.qio_ctx = &qio::global_context();
        o.user = &q;
        ok = qui::renderer::init(ui->renderer, o);
    }
    void fini() {
        if (finished) return;
        finished = true;
        qui::fini_context(*ui);
    }
    ~Qri_Ui() {
        fini();
        qui::renderer::fini(ui->renderer);
        qui::destroy_context(ui);
    }
    // How often the resource was handed to deferred destruction.
    i64 destroyed(qri::Resource r) const {
        return std::count_if(q.destroyed.begin(), q.destroyed.end(),
                             [&](const qri::Resource& d) { return d.handle == r.handle; });
    }
};

// A task system and an HTTP client that trusts the test authority (verification stays on).
struct Test_Client {
    qts::Context tasks;
    http::Http_Context client;
    bool ok = false;
    Test_Client() {
        setenv("no_proxy", "127.0.0.1", 1);
        ok = qts::init(tasks, 2) && http::init(&client, &tasks);
        client.ca_file = test_http::tls_files().ca;
    }
    ~Test_Client() {
        if (client.task_context) http::fini(&client);
        if (tasks.threads.count) qts::fini(tasks);
    }
};

// Waits (without a time limit of its own) until every future is done.
inline void wait_all(const std::vector<http::Http_Future*>& futures) {
    for (http::Http_Future* f : futures) http::future_wait(f);
}

}  // namespace home_screen_test
