// GPU identification: class from the vendor, platform from the model lists and the power state, the
// reports of what stays undetermined and the line that names the API, the GPU and its driver.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_fixtures.h"

namespace {

using namespace qri;
using qri_test::Log_Capture;
using qri_test::Started_Context;

using V = Device_Vendor;
using C = Device_Class;
using P = Device_Platform;

// Of the power states tried in the table below, only NO_BATTERY selects a desktop or workstation
// platform; the others, UNKNOWN included, count as a machine with a battery.
constexpr Power_State BATTERY = Power_State::ON_BATTERY;
constexpr Power_State MAINS = Power_State::NO_BATTERY;

// `reported` is the class already in the device before the call; `klass` and `platform` are what
// identification must leave there.
struct Case {
    V vendor;
    std::string model;
    C reported;
    Power_State power;
    C klass;
    P platform;
};

TEST(Gpu_Identification, PlatformAndClassFromTheListsAndThePowerState) {
    // For NVIDIA and Intel the vendor settles the class and overrides the reported one. For AMD it
    // follows the matched platform: workstation and server give DISCRETE, the mobile ones give
    // INTEGRATED, and a desktop match keeps the reported value, so RX 6800 stays UNKNOWN unless
    // DISCRETE was reported. A model listed for one kind of machine gets no platform on the other,
    // as with MI25 on battery.
    const Case cases[] = {
        {V::NVIDIA, "GeForce GTX 1060", C::UNKNOWN, MAINS, C::DISCRETE, P::DESKTOP},
        {V::NVIDIA, "GeForce GTX 1060", C::UNKNOWN, BATTERY, C::DISCRETE, P::MOBILE},
        {V::NVIDIA, "GeForce GTX 1060", C::UNKNOWN, Power_State::UNKNOWN, C::DISCRETE, P::MOBILE},
        {V::NVIDIA, "GeForce GTX 1060", C::UNKNOWN, Power_State::CHARGING, C::DISCRETE, P::MOBILE},
        {V::NVIDIA, "Quadro RTX 4000", C::UNKNOWN, MAINS, C::DISCRETE, P::WORKSTATION},
        {V::NVIDIA, "Quadro RTX 4000", C::UNKNOWN, Power_State::CHARGED, C::DISCRETE, P::MOBILE_WORKSTATION},
        {V::NVIDIA, "GeForce RTX 4090", C::INTEGRATED, BATTERY, C::DISCRETE, P::UNKNOWN},  // desktop only
        {V::NVIDIA, "NVIDIA GeForce GTX 1060", C::UNKNOWN, MAINS, C::DISCRETE, P::UNKNOWN},  // exact names only
        {V::AMD, "Radeon Instinct MI25", C::UNKNOWN, BATTERY, C::UNKNOWN, P::UNKNOWN},
        {V::AMD, "Radeon Instinct MI25", C::UNKNOWN, MAINS, C::DISCRETE, P::SERVER},
        {V::AMD, "Radeon RX 6800", C::UNKNOWN, MAINS, C::UNKNOWN, P::DESKTOP},
        {V::AMD, "Radeon RX 6800", C::DISCRETE, MAINS, C::DISCRETE, P::DESKTOP},
        {V::AMD, "Radeon RX 5500M", C::UNKNOWN, BATTERY, C::INTEGRATED, P::MOBILE},
        {V::AMD, "Radeon Pro WX 7100", C::UNKNOWN, MAINS, C::DISCRETE, P::WORKSTATION},
        {V::AMD, "Radeon Pro WX 7100", C::UNKNOWN, BATTERY, C::INTEGRATED, P::MOBILE_WORKSTATION},
        {V::INTEL, "Iris Xe", C::DISCRETE, MAINS, C::INTEGRATED, P::UNKNOWN},
        {V::APPLE, "M1", C::INTEGRATED, MAINS, C::INTEGRATED, P::UNKNOWN},
        {V::UNKNOWN, "GeForce GTX 1060", C::UNKNOWN, MAINS, C::UNKNOWN, P::UNKNOWN},  // lists skipped
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.model << " power " << (int)k.power);
        Device device;
        device.vendor = k.vendor;
        device.model = k.model;
        device.class_ = k.reported;
        // A driver is filled in, and every row names a model, so that the errors for those two
        // stay out of the log compared below.
        device.driver = Driver{{1, 2}, 2};
        Log_Capture log;
        ASSERT_TRUE(identify_gpu(&device, API{"OpenGL", {4, 5}}, k.power, gpu_model_lists()));
        EXPECT_EQ(device.class_, k.klass);
        EXPECT_EQ(device.platform, k.platform);
        // Whole vectors are compared, so the order counts, vendor first. An undetermined class
        // adds no error: RX 6800 with nothing reported ends as UNKNOWN and still expects an empty
        // log.
        std::vector<std::string> errors;
        if (k.vendor == V::UNKNOWN) errors.push_back("Could not determine GPU vendor");
        if (k.platform == P::UNKNOWN) errors.push_back("Could not determine GPU platform");
        EXPECT_EQ(log.errors(), errors);
    }
}

TEST(Gpu_Identification, TheRenderingLineNamesTheApiTheGpuAndItsDriver) {
    Device device;
    device.vendor = V::NVIDIA;
    device.model = "GeForce RTX 3070";
    device.driver = Driver{{535, 104, 5}, 3};
    Log_Capture log;
    ASSERT_TRUE(identify_gpu(&device, API{"OpenGL", {4, 6}}, MAINS, gpu_model_lists()));
    EXPECT_TRUE(log.errors().empty());
    EXPECT_EQ(log.texts(core::Info), std::vector<std::string>{"Rendering using [OpenGL] [4.6] on [DISCRETE] [DESKTOP] "
                                                              "[NVIDIA] [GeForce RTX 3070] driver [535.104.5]"});

    // An absent driver gives an empty string, and a single part is printed without a dot.
    EXPECT_EQ(driver_as_string(std::nullopt), "");
    EXPECT_EQ(driver_as_string(Driver{{31, 0, 15, 5}, 4}), "31.0.15.5");
    EXPECT_EQ(driver_as_string(Driver{{7}, 1}), "7");
}

TEST(Gpu_Identification, TheNullBackendLeavesEverythingUndetermined) {
    // The capture has to exist before the context, since the lines checked here are logged while
    // the context starts.
    Log_Capture log;
    Started_Context c("qri-null");
    ASSERT_TRUE(c.ok);
    // The class has no error of its own; it shows only as the first [UNKNOWN] in the info line.
    EXPECT_EQ(log.errors(), (std::vector<std::string>{"Could not determine GPU vendor", "Could not determine GPU model",
                                                      "Could not determine GPU platform",
                                                      "Could not determine GPU driver"}));
    EXPECT_THAT(log.texts(core::Info),
                testing::Contains("Rendering using [] [0.0] on [UNKNOWN] [UNKNOWN] [UNKNOWN] [] driver []"));
}

TEST(Gpu_Identification, AMalformedListFailsWhereverTheBadEntryIs) {
    // The usable entry matches first here, so a search that stopped at the match would miss the
    // null model after it.
    const Gpu_Model_Entry bad_last[] = {{"desktop", "Radeon RX 6800"}, {"desktop", nullptr}};
    // Here the null platform belongs to a model other than the one searched for, and the call must
    // still fail.
    const Gpu_Model_Entry bad_first[] = {{nullptr, "Other"}, {"desktop", "Radeon RX 6800"}};
    for (auto list : {std::span<const Gpu_Model_Entry>(bad_last), std::span<const Gpu_Model_Entry>(bad_first)}) {
        // Lists are indexed by vendor value; the bad one sits in slot 2, which AMD reads.
        const std::span<const Gpu_Model_Entry> lists[] = {{}, {}, list, {}, {}};
        Device device;
        device.vendor = V::AMD;
        device.model = "Radeon RX 6800";
        EXPECT_FALSE(identify_gpu(&device, API{}, MAINS, lists));
    }
    // An undetermined model skips the lists, so a bad list is not read.
    const std::span<const Gpu_Model_Entry> lists[] = {{}, {}, bad_first, {}, {}};
    Device nameless;
    nameless.vendor = V::AMD;
    EXPECT_TRUE(identify_gpu(&nameless, API{}, MAINS, lists));
}

TEST(Gpu_Identification, TheBuiltInListsHoldEveryKnownModel) {
    auto lists = gpu_model_lists();
    // This has to stop the test on failure, because the lines below index the lists by vendor.
    ASSERT_EQ(lists.size(), 5u);
    // Exact counts make an added or dropped model show up here, so they change together with the
    // lists.
    EXPECT_EQ(lists[(int)V::NVIDIA].size(), 133u);
    EXPECT_EQ(lists[(int)V::AMD].size(), 114u);
    EXPECT_TRUE(lists[(int)V::UNKNOWN].empty());
    EXPECT_TRUE(lists[(int)V::INTEL].empty());
    EXPECT_TRUE(lists[(int)V::APPLE].empty());
    for (auto list : lists) {
        for (const auto& e : list) {
            std::string p = e.platform;
            EXPECT_TRUE(p == "desktop" || p == "workstation" || p == "server" || p == "mobile" ||
                        p == "mobile workstation")
                << p;
        }
    }
}

}  // namespace
