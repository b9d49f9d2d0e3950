// Parallel loops: contiguous slices per thread, or fixed chunks whose lists are joined in
// chunk order. Results never depend on the number of threads.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace vesquin {

// The one process-wide setting: workers to use; 0 or less means automatic.
extern int thread_count;

// Sets thread_count from --threads (values of 0 or less are stored as 0).
void set_thread_count(int n);

// Workers available to a parallel section: thread_count when positive, else the logical
// processor count; capped at a sane maximum.
int available_workers();

using RangeBody = std::function<void(std::uint64_t begin, std::uint64_t end)>;

// Runs body over [0, n) in T near-equal contiguous slices, T = min(ceil(n / max(m,1)),
// workers); slice 0 runs on the calling thread. Every started thread is joined; an
// exception thrown by a body is rethrown here after the join.
void parallel_for(std::uint64_t n, std::uint64_t min_per_thread, const RangeBody& body);

// Splits [first, first + n) into chunks of chunk_size indices; body(begin, end, list)
// appends the chunk's results to its own list; returns the lists joined in chunk order.
template <typename T>
std::vector<T> parallel_collect(std::uint64_t first, std::uint64_t n, std::uint64_t chunk_size,
                                const std::function<void(std::uint64_t, std::uint64_t, std::vector<T>&)>& body) {
    if (n == 0) return {};
    if (chunk_size == 0) chunk_size = 1;
    const std::uint64_t chunks = (n + chunk_size - 1) / chunk_size;
    std::vector<std::vector<T>> lists(chunks);
    parallel_for(chunks, 1, [&](std::uint64_t begin, std::uint64_t end) {
        for (std::uint64_t k = begin; k < end; ++k) {
            const std::uint64_t lo = first + k * chunk_size;
            const std::uint64_t hi = first + std::min((k + 1) * chunk_size, n);
            body(lo, hi, lists[k]);
        }
    });
    std::vector<T> joined;
    std::size_t total = 0;
    for (const auto& list : lists) total += list.size();
    joined.reserve(total);
    for (auto& list : lists) joined.insert(joined.end(), list.begin(), list.end());
    return joined;
}

}  // namespace vesquin
