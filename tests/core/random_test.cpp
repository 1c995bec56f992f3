// The program-wide generator: draws from several threads at once never repeat one another, a seed
// repeats its sequence, and an installed source answers every draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "core/random.h"

namespace {

TEST(Random, ThreadsDrawingAtOnceGetDistinctValuesAndASeedRepeatsItsSequence) {
    core::random_seed(42);
    std::vector<u32> first;
    for (int i = 0; i < 8; i++) first.push_back(core::random_u32());
    core::random_seed(42);
    for (int i = 0; i < 8; i++) EXPECT_EQ(core::random_u32(), first[i]) << i;

    constexpr int THREADS = 4, DRAWS = 20000;
    std::vector<std::vector<u32>> drawn(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; t++) {
        threads.emplace_back([&drawn, t] {
            for (int i = 0; i < DRAWS; i++) drawn[t].push_back(core::random_u32());
        });
    }
    for (auto& t : threads) t.join();
    std::vector<u32> all;
    for (auto& d : drawn) all.insert(all.end(), d.begin(), d.end());
    std::sort(all.begin(), all.end());
    // 80000 draws of 32 bits: a repeat has odds of about one in 1300; many would show a shared state.
    auto distinct = std::unique(all.begin(), all.end()) - all.begin();
    EXPECT_GE(distinct, THREADS * DRAWS - 2);
    core::random_seed(core::random_entropy_seed());
}

TEST(Random, AnInstalledSourceAnswersUntilItIsRemoved) {
    u32 counter = 100;
    core::Random_Source previous = core::set_random_source({[](void* d) { return (*static_cast<u32*>(d))++; }, &counter});
    EXPECT_EQ(core::random_u32(), 100u);
    EXPECT_EQ(core::random_u32(), 101u);
    core::set_random_source(previous);
    EXPECT_EQ(counter, 102u);
    core::random_u32();
    EXPECT_EQ(counter, 102u);
}

}  // namespace
