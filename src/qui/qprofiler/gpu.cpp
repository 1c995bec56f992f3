// GPU timestamps of the profiler: GL timestamp queries created once per record and recycled through the
// free list. Main thread only, with the UI's GL context current.
#include <epoxy/gl.h>

#include "qui/qprofiler/qprofiler.h"

namespace qui::qprofiler {

OpenGL_Timestamp* opengl_timestamp_create() {
    Profiler_Global_State& s = global_state();
    if (!s.initialized) return nullptr;
    OpenGL_Timestamp* t = nullptr;
    // A recycled record keeps its query object, so the `glGenQueries` below runs only for a record
    // that has none yet.
    if (s.free_timestamps.len > 0) {
        t = s.free_timestamps.back();
        renderer::array_pop(s.free_timestamps);
    } else {
        void* mem = pool_alloc(s.pool, sizeof(OpenGL_Timestamp));
        if (!mem) return nullptr;
        t = new (mem) OpenGL_Timestamp{};
        if (!renderer::array_push(s.timestamps, t)) return nullptr;
    }
    t->frame_index = s.frame_counter;
    t->cpu = clock_now();
    t->gpu = 0;
    // Clearing the flags matters for a recycled record: with `Expired` still set,
    // `opengl_timestamp_expire` would ignore it and it would not return to the free list.
    t->flags = 0;
    t->expire_frames = 120;
    if (t->query == 0) glGenQueries(1, &t->query);
    glQueryCounter(t->query, GL_TIMESTAMP);
    return t;
}

void opengl_timestamp_expire(OpenGL_Timestamp* t) {
    // The `Expired` bit keeps a record from entering the free list twice, which would hand one
    // query to two owners.
    if (!t || t->has(OpenGL_Timestamp_Flag::Expired)) return;
    renderer::array_push(global_state().free_timestamps, t);
    t->set(OpenGL_Timestamp_Flag::Expired);
}

// Asks once whether the query has its result; remembers a yes as `Ready`.
bool timestamp_result_available(OpenGL_Timestamp* t) {
    if (!t) return false;
    if (t->has(OpenGL_Timestamp_Flag::Ready)) return true;
    GLuint available = 0;
    glGetQueryObjectuiv(t->query, GL_QUERY_RESULT_AVAILABLE, &available);
    if (!available) return false;
    t->set(OpenGL_Timestamp_Flag::Ready);
    return true;
}

i64 timestamp_result(OpenGL_Timestamp* t) {
    GLuint64 value = 0;
    // `GL_QUERY_RESULT` waits for the GPU when the result is not there yet, so
    // `update_node_gpu_time` asks `timestamp_result_available` first.
    glGetQueryObjectui64v(t->query, GL_QUERY_RESULT, &value);
    t->gpu = i64(value);
    return i64(value);
}

void update_node_gpu_time(Profile_Node& node) {
    OpenGL_Timestamp* b = node.timestamps[0];
    OpenGL_Timestamp* e = node.timestamps[1];
    if (!b || !e) return;
    // An expired record may already serve another block, so its times are not read. If only the
    // begin query is ready, the function returns with both pointers kept and a later call tries
    // again.
    if (!b->has(OpenGL_Timestamp_Flag::Expired) && !e->has(OpenGL_Timestamp_Flag::Expired)) {
        if (!timestamp_result_available(b)) return;
        if (!timestamp_result_available(e)) return;
        node.gpu_start = timestamp_result(b);
        node.gpu_end = timestamp_result(e);
        node.gpu_duration = node.gpu_end - node.gpu_start;
    }
    for (OpenGL_Timestamp*& t : node.timestamps) {
        if (!t->has(OpenGL_Timestamp_Flag::Expired)) opengl_timestamp_expire(t);
        t = nullptr;
    }
}

void delete_timestamp_queries() {
    Profiler_Global_State& s = global_state();
    // `timestamps` also holds the records waiting in the free list, so this one walk reaches both
    // kinds.
    for (OpenGL_Timestamp* t : s.timestamps) {
        if (t->query) glDeleteQueries(1, &t->query);
        t->query = 0;
    }
}

}  // namespace qui::qprofiler
