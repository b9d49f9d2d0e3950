/*
 * Tests base/parallel.h's parallel_for and parallel_collect under thread counts fixed by
 * ThreadCountGuard. slices_of records each slice's end and the thread that ran it, then rebuilds
 * the slice list to compare with the expected splits. In every expected split the first slice runs
 * on the calling thread. Other tests cover automatic and capped thread counts, an exception
 * rethrown only after all threads end, and splitting ~0 without overflow. They also check that
 * parallel_collect joins the chunk outputs in chunk order for any thread count.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/parallel.h"

namespace vesquin {
namespace {

// Sets thread_count for one test and restores the previous value.
struct ThreadCountGuard {
    // The destructor writes the saved value back directly instead of calling set_thread_count, so
    // the exact earlier value returns.
    explicit ThreadCountGuard(int n) : saved(thread_count) { set_thread_count(n); }
    ~ThreadCountGuard() { thread_count = saved; }
    int saved;
};

// A half-open range [begin, end) and whether it ran on the calling thread. The defaulted == lets
// EXPECT_EQ compare whole vectors.
struct Slice {
    std::uint64_t begin, end;
    bool on_caller;
    bool operator==(const Slice&) const = default;
};

// The slices one parallel_for makes, in index order. Each slice writes only the entry at
// its own begin, so the recording needs no lock.
std::vector<Slice> slices_of(std::uint64_t n, std::uint64_t min_per_thread) {
    // An entry of 0 means no slice began there. A real slice's end is always above its begin, so
    // it can never be 0.
    std::vector<std::uint64_t> end_at(n, 0);
    std::vector<std::thread::id> id_at(n);
    int calls_with_empty_range = 0;
    parallel_for(n, min_per_thread, [&](std::uint64_t begin, std::uint64_t end) {
        if (begin >= end) {
            ++calls_with_empty_range;  // only ever reached on a single thread when n = 0
            return;
        }
        end_at[begin] = end;
        id_at[begin] = std::this_thread::get_id();
    });
    EXPECT_EQ(calls_with_empty_range, 0);
    std::vector<Slice> slices;
    // The walk jumps from each begin to that slice's end. A gap or an overlap leaves an entry of 0
    // and stops the walk with a failure.
    for (std::uint64_t begin = 0; begin < n;) {
        const std::uint64_t end = end_at[begin];
        if (end <= begin) {
            ADD_FAILURE() << "indices from " << begin << " were never visited";
            break;
        }
        slices.push_back({begin, end, id_at[begin] == std::this_thread::get_id()});
        begin = end;
    }
    return slices;
}

TEST(ParallelFor, SlicesFollowTheCountTheMinimumAndTheWorkers) {
    struct Case {
        int threads;
        std::uint64_t n, min_per_thread;
        std::vector<Slice> expected;
    };
    // 100 over 3 threads gives 100/3 = 33 per slice, and the last takes the rest, 34. With a
    // minimum of 16, n = 40 gets 3 slices, not 8: 13, 13, then 14. A minimum of 0 acts as 1, so 7
    // over 2 splits 3 and 4.
    const std::vector<Case> cases = {
        {3, 0, 16, {}},
        {3, 15, 16, {{0, 15, true}}},                                    // n below the minimum
        {3, 100, 16, {{0, 33, true}, {33, 66, false}, {66, 100, false}}},  // three near-equal slices
        {8, 40, 16, {{0, 13, true}, {13, 26, false}, {26, 40, false}}},     // the minimum limits threads
        {2, 7, 0, {{0, 3, true}, {3, 7, false}}},                           // a minimum of 0 counts as 1
        {1, 1000, 1, {{0, 1000, true}}},
    };
    for (const Case& c : cases) {
        ThreadCountGuard guard(c.threads);
        EXPECT_EQ(slices_of(c.n, c.min_per_thread), c.expected) << "threads " << c.threads << " n " << c.n;
    }
}

TEST(ParallelFor, ThreadCountOfZeroOrLessMeansAutomatic) {
    // The guard's call to set_thread_count(-4) must store 0, which means automatic.
    ThreadCountGuard guard(-4);
    EXPECT_EQ(thread_count, 0);
    EXPECT_GE(available_workers(), 1);
    EXPECT_LE(available_workers(), max_workers);
    set_thread_count(5);
    EXPECT_EQ(available_workers(), 5);
    set_thread_count(100000);  // a huge request is capped, not honoured
    EXPECT_EQ(available_workers(), max_workers);
    const auto slices = slices_of(100000, 1);
    // With a minimum of 1, 100000 indices are enough to use every one of the max_workers workers.
    EXPECT_EQ(slices.size(), static_cast<std::size_t>(max_workers));
}

TEST(ParallelFor, ExceptionOfABodyReachesTheCallerAfterEveryThreadEnded) {
    ThreadCountGuard guard(4);
    // With 400 indices on 4 threads, the slices begin at 0, 100, 200 and 300, so begin / 100 is
    // the slice number.
    std::vector<int> finished(4, 0);
    try {
        parallel_for(400, 1, [&](std::uint64_t begin, std::uint64_t) {
            const std::uint64_t slice = begin / 100;
            if (slice == 1 || slice == 3) throw std::runtime_error("slice " + std::to_string(slice));
            // The sleep makes slices 0 and 2 finish after 1 and 3 have thrown. Their finished
            // flags prove the caller waited for them before rethrowing.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            finished[slice] = 1;
        });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "slice 1");  // the lowest failing slice wins
    }
    EXPECT_EQ(finished, (std::vector<int>{1, 0, 1, 0}));
}

TEST(ParallelFor, HugeCountsSplitWithoutOverflow) {
    ThreadCountGuard guard(3);
    // n is 2^64 - 1, so any split that multiplies before dividing would overflow.
    const std::uint64_t n = ~std::uint64_t{0};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen(3);
    parallel_for(n, 1, [&](std::uint64_t begin, std::uint64_t end) {
        // Slices are recognised by their begin; no work is done.
        const std::size_t slot = begin == 0 ? 0 : begin < n / 3 * 2 ? 1 : 2;
        seen[slot] = {begin, end};
    });
    EXPECT_EQ(seen[0].first, 0u);
    EXPECT_EQ(seen[0].second, seen[1].first);
    EXPECT_EQ(seen[1].second, seen[2].first);
    EXPECT_EQ(seen[2].second, n);
    // The second slice must begin exactly at n / 3.
    EXPECT_EQ(seen[1].first, n / 3);
}

TEST(ParallelCollect, JoinsChunkListsInChunkOrderForAnyThreadCount) {
    // Every index that is a multiple of 3 or 7, with the chunk number, from 5 to 5+1000.
    const auto run = [] {
        // The range covers 1000 indices from 5 in chunks of 32, and each item carries its chunk
        // number (begin - 5) / 32. Equality with expected proves the chunks are joined in order.
        return parallel_collect<std::pair<std::uint64_t, std::uint64_t>>(
            5, 1000, 32, [](std::uint64_t begin, std::uint64_t end, std::vector<std::pair<std::uint64_t, std::uint64_t>>& out) {
                // The last chunk is shorter, 1000 - 31 * 32 = 8, but none may exceed 32.
                EXPECT_LE(end - begin, 32u);
                for (std::uint64_t i = begin; i < end; ++i)
                    if (i % 3 == 0 || i % 7 == 0) out.push_back({i, (begin - 5) / 32});
            });
    };
    std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;
    for (std::uint64_t i = 5; i < 1005; ++i)
        if (i % 3 == 0 || i % 7 == 0) expected.push_back({i, (i - 5) / 32});
    for (int threads : {1, 2, 3, 8}) {
        ThreadCountGuard guard(threads);
        EXPECT_EQ(run(), expected) << threads << " threads";
    }
}

TEST(ParallelCollect, EmptyRangeCallsNothing) {
    int calls = 0;
    // A count of 0 must return an empty list without calling the body once.
    const auto result = parallel_collect<int>(10, 0, 32, [&](std::uint64_t, std::uint64_t, std::vector<int>&) { ++calls; });
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace vesquin
