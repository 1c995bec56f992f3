// The gradient editor's file actions with a stand-in file-dialog provider that answers a path in a
// temporary folder or cancels: the gradient file of the default gradient, an export and import round
// trip, the 512 x 16 PNG picture read back by outside tools, what a cancelled dialog, an unreadable file
// and text the model refuses leave behind, gradients too large for a file, failed writes, and the
// dialogs' titles, filters and start folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/half.h"
#include "qam/format_fixture.h"
#include "qio/qio_fixture.h"
#include "qui/color_gradient/cache.h"
#include "qui/color_gradient/main.h"
#include "qui/context.h"
#include "qui/style.h"

namespace {

namespace fs = std::filesystem;
namespace cg = ::color_gradient;
namespace qcg = qui::color_gradient;
using qam_format_test::quote;
using qam_format_test::run_command;

// ---- The stand-in dialog and the application's directory procedures ---------------------------------

using Filters = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Holds owned strings rather than the views the provider is handed, so a recorded call can be
// compared after the action has returned. The defaulted equality covers every field, filter order
// included, so one EXPECT_EQ checks a whole dialog.
struct Dialog_Call {
    std::string kind;  // "open" or "save"
    std::string title, dir, file;
    Filters filters;
    friend bool operator==(const Dialog_Call&, const Dialog_Call&) = default;
};
// GoogleTest picks this up by argument-dependent lookup and prints it when a comparison of calls
// fails; a PNG export reads: save "Save Color Gradient Image" in "<folder>" file "" filters PNG
// Files: png.
std::ostream& operator<<(std::ostream& out, const Dialog_Call& c) {
    out << c.kind << " \"" << c.title << "\" in \"" << c.dir << "\" file \"" << c.file << "\" filters";
    for (const auto& [name, spec] : c.filters) {
        out << " " << name << ":";
        for (const std::string& e : spec) out << " " << e;
    }
    return out;
}

struct Dialog_Script {
    std::vector<Dialog_Call> calls;
    std::string answer;  // empty: the dialog is cancelled
};
// The provider's lambdas capture nothing and get a null state, so they reach the script through
// this global. SetUp resets it, otherwise calls from one test would be counted in the next.
Dialog_Script dialog;

// Shared by the open and save callbacks; `kind` is the only thing that tells the two apart in the
// record.
qio::Result<std::string_view> answer_dialog(const char* kind, std::string_view title, std::string_view dir,
                                            std::string_view file, std::span<const qio::File_Filter> filters) {
    Dialog_Call call{kind, std::string(title), std::string(dir), std::string(file), {}};
    for (const qio::File_Filter& f : filters) {
        call.filters.push_back({std::string(f.name), std::vector<std::string>(f.spec.begin(), f.spec.end())});
    }
    // Recorded before the answer is looked at, so a cancelled dialog still counts as one call.
    dialog.calls.push_back(call);
    if (dialog.answer.empty()) return {};
    // The result views the global's string, not a local, so it stays valid after the return, until
    // the next `run` assigns a new answer.
    return {dialog.answer, true};
}

const qio::Dialog_Provider stand_in_provider = {
    "stand-in",
    [](qio::Context*) -> qio::Result<void*> { return {nullptr, true}; },
    nullptr,
    [](void*, std::string_view t, std::string_view d, std::string_view f, std::span<const qio::File_Filter> fl) {
        return answer_dialog("open", t, d, f, fl);
    },
    [](void*, std::string_view t, std::string_view d, std::string_view f, std::span<const qio::File_Filter> fl) {
        return answer_dialog("save", t, d, f, fl);
    },
    nullptr,
};

// The two fields are deliberately unconnected: a path that arrives through `set` never becomes
// what `get` answers. An action therefore cannot shift the start folder of the next one unless the
// test changes `stored` itself.
struct Directory_Slot {
    std::string stored;               // what `get` answers
    std::vector<std::string> chosen;  // every path handed to `set`
};
// `recording_hooks` keeps this object's address, so it has static lifetime and is reset by
// assignment, never replaced.
Directory_Slot slot;

const qcg::Gradient_Directory_Hooks recording_hooks = {
    [](void* user) { return static_cast<Directory_Slot*>(user)->stored; },
    [](void* user, std::string_view path) { static_cast<Directory_Slot*>(user)->chosen.emplace_back(path); },
    &slot,
};

const Filters GRADIENT_FILTERS = {{"Tollwick Color Gradient", {"tollwcg"}}};
const Filters PNG_FILTERS = {{"PNG Files", {"png"}}};

// ---- Gradients ----------------------------------------------------------------------------------------

cg::Color_Gradient black_to_white() {
    cg::Color_Gradient g;
    // Each key is written as colour, then position. The colour space keeps its default, which the
    // file test expects to be stored as 0.
    g.keys = {{{0, 0, 0, 1}, 0}, {{1, 1, 1, 1}, 1}};
    return g;
}

// The positions 0.3, 0.1 and 0.9 are out of order, so a round trip that sorted the keys would
// show. Values such as 0.2 and 0.333 have no exact half, which makes the rounding visible as well.
cg::Color_Gradient three_keys() {
    cg::Color_Gradient g;
    g.color_space = cg::Color_Space::HSV;
    g.keys = {{{0.2, 0.4, 0.6, 0.8}, 0.3}, {{1, 0, 0.333, 1}, 0.1}, {{0.05, 0.95, 0.5, 0.25}, 0.9}};
    return g;
}

// A value as the file keeps it: to single precision, then to half precision with ties away from zero.
f64 as_stored(f64 v) { return core::f16_to_f64(core::f32_to_f16_ties_away(static_cast<f32>(v))); }

// Compares exactly, without tolerance, and key by key in list order: the same keys in another
// order count as a different gradient. This suits the checks for an untouched gradient; imported
// values go through `as_stored` instead.
bool same_gradient(const cg::Color_Gradient& a, const cg::Color_Gradient& b) {
    if (a.color_space != b.color_space || a.keys.size() != b.keys.size()) return false;
    for (usize i = 0; i < a.keys.size(); ++i) {
        if (a.keys[i].position != b.keys[i].position || a.keys[i].color != b.keys[i].color) return false;
    }
    return true;
}

// Little-endian u16 at an offset of a byte block.
u16 u16_at(const std::vector<u8>& bytes, usize at) { return u16(bytes[at] | (bytes[at + 1] << 8)); }

// ---- The fixture --------------------------------------------------------------------------------------

class Gradient_Files : public qio_test::Qio_Test {
protected:
    qui::Context* ui = nullptr;
    // Host path of the folder mounted as "exe", where the dialogs start when no directory is
    // stored.
    std::string exe;

    // The base class goes first because `host` and `ctx` come from it. The folder has to exist
    // before it is mounted, and the provider has to be registered before it can be selected by its
    // name.
    void SetUp() override {
        Qio_Test::SetUp();
        dialog = Dialog_Script();
        slot = Directory_Slot();
        exe = host("exe");
        fs::create_directories(exe);
        must_mount("exe", &qio::path_operations,
                   qio::Mount_Request::from_string(qio::File_Flag::READ | qio::File_Flag::WRITE, exe));
        qio::register_dialog_unlocked(ctx, stand_in_provider);
        qio::select_dialog_provider(ctx, "stand-in");
        qcg::set_gradient_directory_hooks(recording_hooks);
        ui = qui::create_context(nullptr, nullptr, nullptr, qui::default_style());
    }
    // Undoes SetUp from the end: the interface context is finished before it is destroyed, the
    // hooks are put back to empty ones so that later tests do not write into `slot`, and the
    // providers are finished while the base class still keeps `ctx` alive.
    void TearDown() override {
        qui::fini_context(*ui);
        qui::destroy_context(ui);
        qcg::set_gradient_directory_hooks({});
        qio::fini_dialog_providers(ctx);
        Qio_Test::TearDown();
    }

    // Sets the answer before the action starts, since the dialog is answered during the call. An
    // empty `answer` cancels; a null or unchanged gradient is not checked here.
    void run(qcg::Gradient_File_Action action, cg::Color_Gradient* gradient, const std::string& answer) {
        dialog.answer = answer;
        qcg::run_gradient_file_action(*ui, action, gradient);
    }

    // A missing file gives nullopt and an empty file gives an empty string, so ASSERT_TRUE on the
    // result tests existence, not content.
    static std::optional<std::string> file(const std::string& path) {
        if (!fs::exists(path)) return std::nullopt;
        return qio_test::read_host_file(path);
    }

    // Counts lines of exactly this level, not of higher ones, over everything captured since the
    // log was last cleared.
    usize logged_at(core::Logger_Level level) const {
        usize n = 0;
        for (const qio_test::Log_Line& l : qio_test::captured_logs()) n += l.level == level;
        return n;
    }
};

// ---- Export and import ----------------------------------------------------------------------------------

TEST_F(Gradient_Files, TheDefaultGradientsFileIsTheBase64OfItsTwentyFourBytes) {
    cg::Color_Gradient gradient = black_to_white();
    const std::string path = host("default.tollwcg");
    run(qcg::Gradient_File_Action::Export_Tollwcg, &gradient, path);

    EXPECT_EQ(dialog.calls, (std::vector<Dialog_Call>{{"save", "Save Color Gradient", exe, "", GRADIENT_FILTERS}}));

    const std::optional<std::string> text = file(path);
    ASSERT_TRUE(text);
    // 24 bytes are eight groups of three, and each group becomes four characters: 32 in all, with
    // no padding and no room for a trailing newline.
    EXPECT_EQ(text->size(), 32u);
    const core::Base64_Decoded decoded = core::base64_decode(*text);
    ASSERT_TRUE(decoded) << *text;
    const std::vector<u8>& b = decoded.bytes;
    ASSERT_EQ(b.size(), 24u);
    EXPECT_EQ(b[0], 0);  // sRGB
    EXPECT_EQ(b[1], 0);
    // The count takes bytes 2 and 3, which ends the four-byte header; two keys of ten bytes each
    // bring the block to 24.
    EXPECT_EQ(u16_at(b, 2), 2);
    // Key 0: position 0, colour (0, 0, 0, 1); key 1: position 1, colour (1, 1, 1, 1). Half 1.0 is 0x3C00.
    const u16 expected[10] = {0, 0, 0, 0, 0x3C00, 0x3C00, 0x3C00, 0x3C00, 0x3C00, 0x3C00};
    // A key in the file is five halves with the position first, unlike the colour-first order in
    // memory. Key 1 starts at half 5, byte 4 + 2 * 5 = 14.
    for (usize i = 0; i < 10; ++i) EXPECT_EQ(u16_at(b, 4 + 2 * i), expected[i]) << "half " << i;
    // The chosen path's directory is stored; the gradient is untouched.
    EXPECT_EQ(slot.chosen, std::vector<std::string>{path});
    EXPECT_TRUE(same_gradient(gradient, black_to_white()));
}

TEST_F(Gradient_Files, AnExportedGradientImportsWithItsSpaceCountAndHalfPrecisionValues) {
    const cg::Color_Gradient original = three_keys();
    cg::Color_Gradient exported = original;
    const std::string path = host("three.tollwcg");
    run(qcg::Gradient_File_Action::Export_Tollwcg, &exported, path);
    ASSERT_TRUE(file(path));

    // Starts from another colour space and another key count, so anything the import failed to
    // replace would show.
    cg::Color_Gradient imported = black_to_white();
    run(qcg::Gradient_File_Action::Import, &imported, path);
    ASSERT_EQ(dialog.calls.size(), 2u);
    // The folder is still `exe` although the export has just stored a path, because `stored` is
    // still empty.
    EXPECT_EQ(dialog.calls[1], (Dialog_Call{"open", "Load Color Gradient", exe, "", GRADIENT_FILTERS}));

    EXPECT_EQ(imported.color_space, cg::Color_Space::HSV);
    ASSERT_EQ(imported.keys.size(), 3u);
    // Positions 0.3 and 0.1 come back rounded to the nearest half.
    EXPECT_EQ(imported.keys[0].position, 0.300048828125);
    // Between 1/16 and 1/8 halves lie 1/16384 apart: 0.1 is 1638.4 steps and goes down to 1638.
    // Between 1/4 and 1/2 the step is 1/4096: 0.3 is 1228.8 steps and goes up to 1229. Both
    // results are exact in f64, so equality needs no tolerance.
    EXPECT_EQ(imported.keys[1].position, 0.0999755859375);
    for (usize i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(imported.keys[i].position, as_stored(original.keys[i].position));
        for (usize c = 0; c < 4; ++c) EXPECT_EQ(imported.keys[i].color[c], as_stored(original.keys[i].color[c]));
    }
    EXPECT_EQ(slot.chosen, (std::vector<std::string>{path, path}));
}

TEST_F(Gradient_Files, ThePngPictureIsSixteenRowsOfTheGradientImage) {
    const cg::Color_Gradient gradient = three_keys();
    cg::Color_Gradient edited = gradient;
    const std::string path = host("picture.png");
    run(qcg::Gradient_File_Action::Export_Png, &edited, path);

    EXPECT_EQ(dialog.calls, (std::vector<Dialog_Call>{{"save", "Save Color Gradient Image", exe, "", PNG_FILTERS}}));
    EXPECT_EQ(slot.chosen, std::vector<std::string>{path});
    EXPECT_TRUE(same_gradient(edited, gradient));
    ASSERT_TRUE(file(path));

    const qam_format_test::Command_Result id =
        run_command("identify -format '%m %w %h %z %[channels]' " + quote(path));
    ASSERT_EQ(id.status, 0);
    // A search that may only match at position 0 is a prefix test, so whatever identify prints
    // after the channel names does not matter.
    EXPECT_EQ(id.output.rfind("PNG 512 16 8 srgba", 0), 0u) << id.output;

    // The strict decoder of the image tests: colour type 6 (RGBA), and every row the gradient image.
    const qam_format_test::Command_Result decoded =
        run_command(qam_format_test::image_tool() + " png-decode " + quote(path));
    ASSERT_EQ(decoded.status, 0) << decoded.output;
    EXPECT_NE(decoded.output.find("\"colour_type\": 6"), std::string::npos);
    const usize at = decoded.output.find("\"samples\": [");
    ASSERT_NE(at, std::string::npos);
    std::vector<u8> samples;
    // The offset 12 is the length of the searched text, which puts `p` just behind the bracket.
    // strtol skips blanks but converts nothing at a comma; `end` then equals `p` and the loop
    // steps over that one character. Without this step it would never end.
    for (const char* p = decoded.output.c_str() + at + 12; *p && *p != ']';) {
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        if (end == p) {
            ++p;
            continue;
        }
        samples.push_back(static_cast<u8>(v));
        p = end;
    }
    const qui::renderer::Image row = qcg::make_gradient_image(gradient, core::heap_allocator());
    // One row of 512 pixels with four bytes each. This size and the next are asserted because the
    // loop below reads 2048 samples from each row's start without checking bounds.
    ASSERT_EQ(row.data.size(), 2048u);
    ASSERT_EQ(samples.size(), 16u * 2048u);
    for (usize y = 0; y < 16; ++y) {
        EXPECT_TRUE(std::equal(row.data.begin(), row.data.end(), samples.begin() + y * 2048)) << "row " << y;
    }
    // The image only exposes a const view of its bytes, and the caller has to free them with the
    // allocator it passed in.
    core::mem_free(const_cast<u8*>(row.data.data()), core::heap_allocator());
}

// ---- What changes nothing -------------------------------------------------------------------------------

TEST_F(Gradient_Files, ACancelledDialogChangesNothing) {
    for (const qcg::Gradient_File_Action action : {qcg::Gradient_File_Action::Import,
                                                   qcg::Gradient_File_Action::Export_Tollwcg,
                                                   qcg::Gradient_File_Action::Export_Png}) {
        SCOPED_TRACE(int(action));
        dialog.calls.clear();
        cg::Color_Gradient gradient = three_keys();
        run(action, &gradient, "");
        EXPECT_EQ(dialog.calls.size(), 1u);
        EXPECT_TRUE(same_gradient(gradient, three_keys()));
        EXPECT_TRUE(slot.chosen.empty());
        // Nothing was written anywhere: the temporary folder holds only the program's folder.
        std::vector<std::string> names;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(tmp)) names.push_back(e.path().string());
        // The listing is recursive, so a match also shows that the program's folder itself is
        // still empty.
        EXPECT_EQ(names, std::vector<std::string>{exe});
    }
    // No action asks nothing.
    cg::Color_Gradient gradient = three_keys();
    dialog.calls.clear();
    // A usable path is supplied, so only the action itself can account for the absence of a
    // dialog.
    run(qcg::Gradient_File_Action::None, &gradient, host("x.tollwcg"));
    EXPECT_TRUE(dialog.calls.empty());
}

TEST_F(Gradient_Files, AnUnreadableFileChangesTheGradientNotButTheDirectoryIsStored) {
    fs::create_directories(host("folder.tollwcg"));
    // One path does not exist; the other exists but is a folder, so a mere existence check would
    // let it through to the read.
    for (const std::string& path : {host("missing.tollwcg"), host("folder.tollwcg")}) {
        SCOPED_TRACE(path);
        slot.chosen.clear();
        cg::Color_Gradient gradient = three_keys();
        run(qcg::Gradient_File_Action::Import, &gradient, path);
        EXPECT_TRUE(same_gradient(gradient, three_keys()));
        // The dialog did answer, and its path is stored whether or not the file can then be read.
        EXPECT_EQ(slot.chosen, std::vector<std::string>{path});
    }
}

TEST_F(Gradient_Files, TextTheModelRefusesLeavesTheGradientAsItWas) {
    // Header: colour space 0, reserved 0, key count (little endian); then 10 bytes a key.
    auto block = [](u16 count, usize key_bytes) {
        // Count 2 gives the bytes 0, 0, 2, 0. The list constructor keeps the zero bytes, which a C
        // string would end at.
        std::string b = {0, 0, char(count & 0xFF), char(count >> 8)};
        // The key bytes are sized independently of the count, so a header can promise more than
        // follows: `block(2, 10)` announces 20 bytes and carries 10.
        b.append(key_bytes, '\0');
        return core::base64_encode(b);
    };
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"not base64", "AAAA!AAA"},
        {"length not a multiple of four", "AAAAAA"},
        {"fewer than four bytes", core::base64_encode(std::string("\x01\x00", 2))},
        {"two keys but one key's bytes", block(2, 10)},
        {"more keys than bytes", block(65535, 20)},
        {"empty file", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = host("bad.tollwcg");
        qio_test::write_host_file(path, c.text);
        cg::Color_Gradient gradient = three_keys();
        run(qcg::Gradient_File_Action::Import, &gradient, path);
        EXPECT_TRUE(same_gradient(gradient, three_keys()));
    }
    // The same route takes a well-formed block, so the refusals above are the text's doing.
    qio_test::write_host_file(host("good.tollwcg"), block(1, 10));
    cg::Color_Gradient gradient = three_keys();
    run(qcg::Gradient_File_Action::Import, &gradient, host("good.tollwcg"));
    EXPECT_EQ(gradient.color_space, cg::Color_Space::sRGB);
    // One key and sRGB replace three keys and HSV, so both checks fail if the import did nothing.
    EXPECT_EQ(gradient.keys.size(), 1u);
}

// ---- Refusals and failures -------------------------------------------------------------------------

TEST_F(Gradient_Files, AGradientOfMoreKeysThanAFileHoldsIsRefusedWithNothingWritten) {
    struct Case {
        usize keys;
        bool written;
    };
    // 1024 is the largest count accepted and 1025 the first refused; 5000 shows that the refusal
    // holds far beyond the limit.
    for (const Case c : {Case{1024, true}, Case{1025, false}, Case{5000, false}}) {
        SCOPED_TRACE(c.keys);
        dialog.calls.clear();
        slot.chosen.clear();
        qio_test::captured_logs().clear();
        cg::Color_Gradient gradient;
        for (usize i = 0; i < c.keys; ++i) gradient.keys.push_back({{0.5, 0.25, 1, 1}, f64(i) / f64(c.keys)});
        const std::string path = host("many.tollwcg");
        // All cases share one path. Without this the file of the 1024-key case would still be
        // there when the next case expects none.
        fs::remove(path);
        run(qcg::Gradient_File_Action::Export_Tollwcg, &gradient, path);
        // The list must not be cut down to fit, neither on success nor on refusal.
        EXPECT_EQ(gradient.keys.size(), c.keys);
        EXPECT_EQ(fs::exists(path), c.written);
        if (c.written) {
            const core::Base64_Decoded decoded = core::base64_decode(*file(path));
            ASSERT_TRUE(decoded);
            // For 1024 keys this is 4 + 10240 = 10244 bytes.
            EXPECT_EQ(decoded.bytes.size(), 4 + 10 * c.keys);
            EXPECT_EQ(logged_at(core::Error), 0u);
        } else {
            // Refused before the user is asked for a file: no dialog, no directory stored, one error.
            EXPECT_TRUE(dialog.calls.empty());
            EXPECT_TRUE(slot.chosen.empty());
            EXPECT_EQ(logged_at(core::Error), 1u);
        }
    }
    // The PNG picture has no such limit.
    cg::Color_Gradient gradient;
    for (usize i = 0; i < 1025; ++i) gradient.keys.push_back({{f64(i) / 1024, 0, 0, 1}, f64(i) / 1024});
    run(qcg::Gradient_File_Action::Export_Png, &gradient, host("many.png"));
    EXPECT_TRUE(fs::exists(host("many.png")));
}

TEST_F(Gradient_Files, AFailedWriteIsLoggedAsAnErrorAndLeavesNoFile) {
    for (const qcg::Gradient_File_Action action :
         {qcg::Gradient_File_Action::Export_Tollwcg, qcg::Gradient_File_Action::Export_Png}) {
        SCOPED_TRACE(int(action));
        qio_test::captured_logs().clear();
        slot.chosen.clear();
        // The parent folder is never created, so the file cannot be opened for writing.
        const std::string path = host("no-such-folder/out.file");
        cg::Color_Gradient gradient = three_keys();
        run(action, &gradient, path);
        EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(logged_at(core::Error), 1u);
        // As with a failed import, the path is stored even though the action itself fails.
        EXPECT_EQ(slot.chosen, std::vector<std::string>{path});
        EXPECT_TRUE(same_gradient(gradient, three_keys()));
    }
}

// ---- Start folders ---------------------------------------------------------------------------------------

TEST_F(Gradient_Files, DialogsStartInTheStoredDirectoryOrInTheProgramsFolder) {
    fs::create_directories(host("kept"));
    fs::create_directories(exe + "/gradients");
    struct Case {
        const char* what;
        bool hooks;
        std::string stored;
        std::string expected_host;
    };
    const Case cases[] = {
        {"no procedures", false, "", exe},
        {"nothing stored", true, "", exe},
        {"a host folder", true, host("kept"), host("kept")},
        {"a mount folder", true, "exe://gradients/", exe + "/gradients"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qcg::set_gradient_directory_hooks(c.hooks ? recording_hooks : qcg::Gradient_Directory_Hooks{});
        slot.stored = c.stored;
        // The start directory is returned as stored, mount prefix included; only the dialog
        // receives the resolved host path, which is checked further down.
        EXPECT_EQ(qcg::gradient_start_directory(), c.stored.empty() ? std::string("exe://") : c.stored);
        for (const qcg::Gradient_File_Action action : {qcg::Gradient_File_Action::Import,
                                                       qcg::Gradient_File_Action::Export_Tollwcg,
                                                       qcg::Gradient_File_Action::Export_Png}) {
            dialog.calls.clear();
            cg::Color_Gradient gradient = black_to_white();
            // Cancelling is enough here, since the start folder has been recorded by then, and it
            // keeps the cases from writing files.
            run(action, &gradient, "");
            ASSERT_EQ(dialog.calls.size(), 1u);
            // Normalising evens out doubled separators and dot components. A trailing separator
            // would still make a difference, as it adds an empty last element to the path.
            EXPECT_EQ(fs::path(dialog.calls[0].dir).lexically_normal(), fs::path(c.expected_host).lexically_normal());
        }
    }
    // Without procedures a chosen path is stored nowhere, and nothing fails.
    qcg::set_gradient_directory_hooks({});
    slot.chosen.clear();
    cg::Color_Gradient gradient = black_to_white();
    run(qcg::Gradient_File_Action::Export_Tollwcg, &gradient, host("plain.tollwcg"));
    EXPECT_TRUE(fs::exists(host("plain.tollwcg")));
    EXPECT_TRUE(slot.chosen.empty());
}

}  // namespace
