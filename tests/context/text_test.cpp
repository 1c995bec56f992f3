/*
 * Checks the chain that turns a format and its arguments into a message at a host's log procedure.
 * format_text builds an owned buffer, Zero_Terminated makes a C string from a Vector of
 * characters, and Log passes the finished text on with a severity and the caller's location. A
 * Scoped_Probe refuses allocations on demand and counts live ones, so each step is also checked
 * without memory and for leaks.
 */
#include "context/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "probe.h"

namespace {

using namespace context;

TEST(Bridge_Text, FormatsIntoAGrowthRuleBuffer) {
    struct Case {
        const char* format;
        int value;
        const char* text;
        u64 capacity;
    } cases[] = {
        {"Detected %zu meshes", 3, "Detected 3 meshes", 25},  // 17 bytes + 1
        {"", 0, "", 1},
        {"%d", 12345, "12345", 6},
        {"%d%d", 1, "11", 3},
    };
    for (const Case& c : cases) {
        // "%zu" must be given a size_t, so the rows use two different calls. The second passes two
        // integers to every row; printf-style formatting ignores arguments that the format does
        // not use.
        Text t = std::string(c.format).find("%zu") != std::string::npos ? format_text(c.format, size_t(c.value))
                                                                        : format_text(c.format, c.value, c.value);
        ASSERT_TRUE(t.ok) << c.format;
        EXPECT_TRUE(t.owned);
        EXPECT_EQ(std::string(t.data, t.size), c.text);
        EXPECT_EQ(t.data[t.size], '\0');
        EXPECT_EQ(t.capacity, c.capacity) << c.format;
    }
    Text meshes = format_text("Detected %zu meshes", size_t(3));
    EXPECT_EQ(meshes.size, 17u);
    // The whole buffer past the text is zero.
    for (u64 i = meshes.size; i < meshes.capacity; i++) EXPECT_EQ(meshes.data[i], '\0');
}

TEST(Bridge_Text, FailuresGiveAFailedText) {
    Scoped_Probe probe;
    // From here on each allocation is refused, until -1 lifts the limit again.
    probe.fail_after(0);
    Text no_memory = format_text("Detected %zu meshes", size_t(3));
    EXPECT_FALSE(no_memory.ok);
    EXPECT_EQ(no_memory.data, nullptr);
    probe.fail_after(-1);
    // A wide character the C locale cannot encode makes the counting pass fail.
    const wchar_t unencodable[] = {0x2603, 0};
    Text bad = format_text("%ls", unencodable);
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(probe.live(), 0);
}

TEST(Bridge_Text, ZeroTerminatedCopiesOfNames) {
    Scoped_Probe probe;
    Vector<char> name;
    // The characters are stored without a closing zero, so the vector cannot be used as a C string
    // directly.
    for (char c : std::string("Wheel")) *name.append() = c;
    {
        // The inner block ends the copies' lifetime before the live allocations are counted at the
        // end.
        Zero_Terminated z(name);
        EXPECT_STREQ(z.c_str(), "Wheel");
        EXPECT_EQ(z.capacity(), 6u);  // 5 + 1 by the growth rule
        Zero_Terminated empty(Vector<char>{});
        EXPECT_STREQ(empty.c_str(), "");
        EXPECT_EQ(empty.capacity(), 1u);
    }
    {
        // The second argument limits the refusal to one allocation, here the buffer of the copy.
        probe.fail_after(0, 1);
        Zero_Terminated failed(name);
        EXPECT_STREQ(failed.c_str(), "");  // never null
    }
    name.release();
    EXPECT_EQ(probe.live(), 0);
}

struct Sink {
    struct Message {
        i32 severity;
        std::string file, procedure;
        i32 line;
        std::string text;
        i64 length;
    };
    std::vector<Message> messages;
    static void log(void* user, i32 severity, const Log_Location* at, const char* text, i64 length) {
        // The text is copied by its given length, because the logger frees its buffer and the
        // messages are examined later.
        static_cast<Sink*>(user)->messages.push_back(
            {severity, at->file, at->procedure, at->line, std::string(text, size_t(length)), length});
    }
};
const Log_Table sink_table{Sink::log, nullptr};

// Reporting procedures named as the bridge's are.
int rd_cameras(Log& log, const Vector<char>& name) {
    log.warning("Camera %s has no target", Zero_Terminated(name));
    return __LINE__ - 1;
}
int rd(Log& log) {
    log.out_of_memory();
    return __LINE__ - 1;
}

TEST(Bridge_Log, MessagesCarryTheReportingProcedureAndLine) {
    Scoped_Probe probe;
    Sink sink;
    Log log(&sink_table, &sink);
    Vector<char> name;
    for (char c : std::string("Cam")) *name.append() = c;
    const int warning_line = rd_cameras(log, name);
    const int oom_line = rd(log);
    log.information("%d lights", 2);
    ASSERT_EQ(sink.messages.size(), 3u);
    // The severities are 0 for out of memory, 1 for a warning and 2 for information.
    EXPECT_EQ(sink.messages[0].severity, 1);
    EXPECT_EQ(sink.messages[0].file, "src/context");
    EXPECT_EQ(sink.messages[0].procedure, "rd_cameras");
    EXPECT_EQ(sink.messages[0].line, warning_line);
    EXPECT_EQ(sink.messages[0].text, "Camera Cam has no target");
    EXPECT_EQ(sink.messages[1].severity, 0);
    EXPECT_EQ(sink.messages[1].procedure, "rd");
    EXPECT_EQ(sink.messages[1].line, oom_line);
    EXPECT_EQ(sink.messages[1].text, "Out of memory");
    EXPECT_EQ(sink.messages[1].length, 13);
    EXPECT_EQ(sink.messages[2].severity, 2);
    EXPECT_EQ(sink.messages[2].text, "2 lights");
    name.release();
    EXPECT_EQ(probe.live(), 0);  // every message text was freed
}

TEST(Bridge_Log, WithoutMemory) {
    Scoped_Probe probe;
    Sink sink;
    Log log(&sink_table, &sink);
    Vector<char> name;
    for (char c : std::string("Cam")) *name.append() = c;
    // "Out of memory" needs nothing: it still arrives when nothing can be allocated.
    probe.fail_after(0);
    rd(log);
    // A message whose formatting fails is dropped.
    log.error("Failed to import FBX: %s", "truncated");
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].text, "Out of memory");
    // A name whose copy fails is formatted as an empty text (the message itself still gets memory).
    probe.fail_after(0, 1);
    // The name is copied while the arguments are built, before the message is formatted, so the
    // single refusal hits the copy. The empty name leaves two spaces in the text.
    rd_cameras(log, name);
    ASSERT_EQ(sink.messages.size(), 2u);
    EXPECT_EQ(sink.messages[1].text, "Camera  has no target");
    probe.fail_after(-1);
    // A log without a sink procedure says nothing.
    Log_Table empty{nullptr, nullptr};
    // The sink is still passed as user data, so a message that got through would raise the count
    // checked below.
    Log quiet(&empty, &sink);
    quiet.error("x");
    quiet.out_of_memory();
    EXPECT_EQ(sink.messages.size(), 2u);
    name.release();
    EXPECT_EQ(probe.live(), 0);
}

}  // namespace
