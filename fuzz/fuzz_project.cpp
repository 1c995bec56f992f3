// Project files, and the recovery file, which is read as a project: `load_project_from_bytes` with the
// program's node types registered, the loaded project deleted again.
#include "fuzz_support.h"
#include "graph/graph.h"
#include "relvyn/nodes/registration.h"
#include "relvyn/project/project.h"

namespace {
graph::Registry registry;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet();
    relvyn::nodes::register_node_types(&registry);
    relvyn::project_environment().registry = &registry;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quiet();
    relvyn::Project_Load_Result loaded = relvyn::load_project_from_bytes({data, size});
    if (loaded.project) relvyn::delete_project(loaded.project);
    core::free_all_temp();
    return 0;
}
