/*
 * Checks how a log message becomes one line of text, and how a bare procedure name is taken from a
 * compiler's signature. Most cases start from one fixed message, change a field or the set of
 * options, and compare the whole line, so a stray space or bracket fails too. The formatted line
 * lives in temporary memory, so it has to be copied or compared before that memory is freed. The
 * tables pair each input with its full expected output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qlf/qlf.h"

namespace {

using O = core::Logger_Option;

constexpr i64 ns_per_s = 1'000'000'000;
// 2024-03-05 07:08:09 UTC.
constexpr i64 march_5_2024 = i64(19787) * 86400 * ns_per_s;
// 7 * 3600 + 8 * 60 + 9 is 25689 seconds into the day.
constexpr i64 seven_oh_eight_nine = (7 * 3600 + 8 * 60 + 9) * ns_per_s;

// The fixed message behind most cases. Its defaults give a path with a folder in front of the
// project folder and numbers that differ from each other, so a swapped line, column or thread
// number shows in the output.
qlf::Log_Message message(i64 level = core::Warning, std::string_view file = "/home/ann/Tollwick/src/qio/mount.cpp") {
    qlf::Log_Message m;
    m.level = core::Logger_Level(level);
    m.text = "disk full";
    m.location.file_path = file;
    m.location.line = 42;
    m.location.column = 7;
    m.location.procedure = "mount";
    m.time = march_5_2024 + seven_oh_eight_nine;
    m.thread_id = 4242;
    return m;
}

std::string line(const qlf::Log_Message& m, core::Logger_Options o) {
    // The view returned by `format` points into temporary memory, so it is copied before that
    // memory is freed. In the other order the string would be built from freed bytes.
    std::string s(qlf::format(m, o));
    core::free_all_temp();
    return s;
}

TEST(Format, FileAndTerminalLines) {
    const std::string rest = "[2024-03-05 07:08:09] [Tollwick/src/qio/mount.cpp:42:mount()] disk full\n";
    EXPECT_EQ(line(message(), qlf::default_file_options()), "[WARN ] --- " + rest);
    // The colour covers the level header alone: the reset comes before the time bracket, so the
    // rest of the line is the same as in the file.
    EXPECT_EQ(line(message(), qlf::default_terminal_options(true)),
              "\x1b[33m[WARN ] --- \x1b[0m" + rest);
    // Standard output redirected: the terminal line is the file line.
    EXPECT_EQ(line(message(), qlf::default_terminal_options(false)), "[WARN ] --- " + rest);
    for (i64 level : {0, 10, 20, 30, 40})
        EXPECT_EQ(line(message(level), qlf::default_file_options()).find('\x1b'), std::string::npos) << level;
}

TEST(Format, LevelHeadersAndColours) {
    struct Case {
        i64 level;
        const char* header;
        const char* color;
    };
    // Headers go by ranges of ten, so 19 still reads INFO and 20 reads WARN. Colours go by the
    // exact level: 20 is yellow, but 25 gets the plain sequence under the same header. Both edges
    // of each range are listed to catch a wrong comparison.
    const Case cases[] = {
        {0, "[DEBUG] --- ", "\x1b[90m"},  {9, "[DEBUG] --- ", "\x1b[0m"},  {10, "[INFO ] --- ", "\x1b[0m"},
        {19, "[INFO ] --- ", "\x1b[0m"},  {20, "[WARN ] --- ", "\x1b[33m"}, {25, "[WARN ] --- ", "\x1b[0m"},
        {30, "[ERROR] --- ", "\x1b[31m"}, {39, "[ERROR] --- ", "\x1b[0m"}, {40, "[FATAL] --- ", "\x1b[31m"},
        {49, "[FATAL] --- ", "\x1b[0m"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(line(message(c.level), core::make_options({O::Level})), std::string(c.header) + "disk full\n");
        EXPECT_EQ(line(message(c.level), core::make_options({O::Level, O::Terminal_Color})),
                  std::string(c.color) + c.header + "\x1b[0m" + "disk full\n");
    }
    // Colour without the level option colours nothing.
    EXPECT_EQ(line(message(), core::make_options({O::Terminal_Color})), "disk full\n");
}

TEST(Format, EachOptionAddsItsPart) {
    struct Case {
        std::vector<O> options;
        const char* expected;
    };
    // The parts have a fixed order and each group has its own bracket: date and time, then path,
    // line and procedure joined by colons, then the thread. A date alone keeps the space that
    // would separate it from the time. When both path options are set, the short one wins.
    const Case cases[] = {
        {{}, "disk full\n"},
        {{O::Date}, "[2024-03-05 ] disk full\n"},
        {{O::Time}, "[07:08:09] disk full\n"},
        {{O::Date, O::Time}, "[2024-03-05 07:08:09] disk full\n"},
        {{O::Line}, "[42] disk full\n"},
        {{O::Procedure}, "[mount()] disk full\n"},
        {{O::Line, O::Procedure}, "[42:mount()] disk full\n"},
        {{O::Long_File_Path}, "[Tollwick/src/qio/mount.cpp] disk full\n"},
        {{O::Short_File_Path}, "[mount.cpp] disk full\n"},
        {{O::Short_File_Path, O::Long_File_Path, O::Line}, "[mount.cpp:42] disk full\n"},
        {{O::Long_File_Path, O::Procedure}, "[Tollwick/src/qio/mount.cpp:mount()] disk full\n"},
        {{O::Thread_Id}, "[4242] disk full\n"},
        {{O::Level, O::Time, O::Short_File_Path, O::Line, O::Thread_Id},
         "[WARN ] --- [07:08:09] [mount.cpp:42] [4242] disk full\n"},
    };
    for (const Case& c : cases) {
        core::Logger_Options o;
        for (O x : c.options) o.set(x);
        EXPECT_EQ(line(message(), o), c.expected) << "options " << o.bits;
    }
}

TEST(Format, SourcePaths) {
    struct Case {
        const char* file;
        const char* expected;
    };
    // A long path is cut to start at the first folder named like the project, so the second case
    // keeps the later occurrence. A path without that folder is printed whole.
    const Case cases[] = {
        {"/work/main/src/qts/task.cpp", "[/work/main/src/qts/task.cpp:42] disk full\n"},
        {"/a/Tollwick/b/Tollwick/c.cpp", "[Tollwick/b/Tollwick/c.cpp:42] disk full\n"},
        {"Tollwick/x.cpp", "[Tollwick/x.cpp:42] disk full\n"},
        {"/home/tollwick/x.cpp", "[/home/tollwick/x.cpp:42] disk full\n"},  // the match is case-sensitive
    };
    for (const Case& c : cases)
        EXPECT_EQ(line(message(core::Info, c.file), core::make_options({O::Long_File_Path, O::Line})), c.expected)
            << c.file;
    // A short path of a file without any folder is the file itself.
    EXPECT_EQ(line(message(core::Info, "main.cpp"), core::make_options({O::Short_File_Path})), "[main.cpp] disk full\n");
}

TEST(Format, DatesAndTimesAreUtcFromTheMessageTime) {
    struct Case {
        i64 time;
        const char* expected;
    };
    const i64 day = 86400 * ns_per_s;
    // The instants just before midnight and before the epoch need rounding down: -1 ns belongs to
    // the last second of 1969, while division towards zero would give 00:00:00 of the next day.
    // `day / 864000` is a tenth of a second.
    const Case cases[] = {
        {0, "[1970-01-01 00:00:00] "},
        {march_5_2024 - 1, "[2024-03-04 23:59:59] "},
        {march_5_2024 - day / 864000, "[2024-03-04 23:59:59] "},  // 23:59:59.9 keeps its own day
        {march_5_2024 - 5 * day, "[2024-02-29 00:00:00] "},   // leap day
        {-1, "[1969-12-31 23:59:59] "},
        {i64(951782400) * ns_per_s, "[2000-02-29 00:00:00] "},
        {i64(4102444799) * ns_per_s, "[2099-12-31 23:59:59] "},
    };
    for (const Case& c : cases) {
        qlf::Log_Message m = message();
        m.time = c.time;
        EXPECT_EQ(line(m, core::make_options({O::Date, O::Time})), std::string(c.expected) + "disk full\n") << c.time;
    }
}

TEST(Format, TextIsCopiedVerbatimAndTheLineLivesInTemporaryMemory) {
    qlf::Log_Message m = message();
    // The NUL is appended as a single character, because a literal converted to a string would end
    // at it. The percent sign and braces would be changed if the text were ever used as a format
    // string.
    const std::string text = std::string("percent %d {} \x01 and a NUL ") + '\0' + " inside";
    m.text = text;
    // Resetting the arena makes `used` count from zero, so afterwards it must be at least as large
    // as the line if the line was really placed there.
    core::context().temp_arena->used = 0;
    std::string_view s = qlf::format(m, {});
    EXPECT_EQ(s, text + "\n");
    EXPECT_GE(core::context().temp_arena->used, s.size());
    core::free_all_temp();
}

TEST(ProcedureName, BareNameFromTheCompilersSignature) {
    struct Case {
        const char* signature;
        const char* expected;
    };
    // The name is the last one outside template arguments and parameter lists. Operators need
    // care, since their names may contain "()", "<" or a space, while `operatorless` only begins
    // like one. A lambda, nested or not, takes the name of the function around it.
    const Case cases[] = {
        {"int relvyn::run(int, char**)", "run"},
        {"int main()", "main"},
        {"void {anonymous}::Format_Test::TestBody()", "TestBody"},
        {"void ns::{anonymous}::C::m() const", "m"},
        {"void ns::{anonymous}::C::operator()(int)", "operator()"},
        {"bool ns::{anonymous}::C::operator<(const ns::{anonymous}::C&) const", "operator<"},
        {"ns::{anonymous}::C::operator int() const", "operator int"},
        {"ns::{anonymous}::C::~C()", "~C"},
        {"T ns::f(T) [with T = int]", "f"},
        {"ns::f<int>(int)::<lambda(int)>", "f"},
        {"ns::f<int>(int)::<lambda(int)>::<lambda()>", "f"},
        {"std::vector<int> ns::g(std::function<void(int)>)", "g"},
        {"static void ns::S<T>::h(U) [with U = double; T = int]", "h"},
        {"static void ns::local()::L::m()", "m"},
        {"void ns::Operators::operatorless()", "operatorless"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(qlf::procedure_name(c.signature), c.expected) << c.signature;
}

TEST(ProcedureName, OfARealCall) {
    EXPECT_EQ(qlf::procedure_name(std::source_location::current().function_name()), "TestBody");
    // `current()` is evaluated inside the lambda, so the signature is that of the lambda and the
    // enclosing test must still be found.
    auto in_lambda = [] { return qlf::procedure_name(std::source_location::current().function_name()); };
    EXPECT_EQ(in_lambda(), "TestBody");
}

}  // namespace
