// Leak checking still works in GL tests: a child run of this executable creates the fixture's context,
// builds a program, leaks one block of its own and tears the context down. LeakSanitizer must report
// that block, and only it: the driver's own allocations stay out of the report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/gl_fixture.h"

namespace {

constexpr const char* CHILD_VARIABLE = "RELVYN_LEAK_CHECK_CHILD";
constexpr size_t LEAKED_BYTES = 4242;

void* volatile leak_sink = nullptr;

// The fixture's whole life in one process, with a leak of the test's own in the middle.
struct Leaking_Gl_Run : test_support::Gl_Test {
    void TestBody() override {}

    static int run() {
        SetUpTestSuite();
        std::string log;
        const GLuint program = compile_compute(glsl_version_line() +
                                                   "layout(local_size_x = 1) in;\n"
                                                   "layout(std430, binding = 0) buffer B { uint v[]; };\n"
                                                   "void main() { v[0] = 7u; }\n",
                                               &log);
        if (program == 0) {
            std::printf("NO_CONTEXT %s\n", log.c_str());
            TearDownTestSuite();
            return 77;
        }
        glDeleteProgram(program);
        leak_sink = std::malloc(LEAKED_BYTES);
        leak_sink = nullptr;  // the only reference is gone: a leak
        TearDownTestSuite();
        std::printf("CHILD_DONE\n");
        std::fflush(stdout);
        return 0;
    }
};

// When this executable is started as the child, the run takes the place of the tests; it ends with
// exit, so the leak check runs. An environment's set-up runs once every static object exists.
struct Child_Environment : testing::Environment {
    void SetUp() override {
        if (std::getenv(CHILD_VARIABLE)) std::exit(Leaking_Gl_Run::run());
    }
};
testing::Environment* const child_environment = testing::AddGlobalTestEnvironment(new Child_Environment);

TEST(Leak_Check_Gl, OurOwnLeakInAGlTestIsReportedAndTheDriversAreNot) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "built without AddressSanitizer";
#else
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    const std::string command = std::string(CHILD_VARIABLE) + "=1 '" + self + "' 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, child)) > 0;) output.append(buffer, got);
    const int status = pclose(child);
    if (output.find("NO_CONTEXT") != std::string::npos) GTEST_SKIP() << output;

    EXPECT_NE(output.find("CHILD_DONE"), std::string::npos) << output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << output;
    EXPECT_NE(output.find("Direct leak of 4242 byte(s) in 1 object(s)"), std::string::npos) << output;
    EXPECT_NE(output.find("leak_check_gl_test.cpp:"), std::string::npos) << output;  // our frame is named
    // Nothing else is reported: the driver's allocations are out of the report.
    EXPECT_NE(output.find("SUMMARY: AddressSanitizer: 4242 byte(s) leaked in 1 allocation(s)."), std::string::npos)
        << output;
#endif
}

}  // namespace
