// Parallel loops: contiguous slices per thread, or fixed chunks whose lists are joined in
// chunk order. Results never depend on the number of threads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace vesquin {

// The one process-wide setting: workers to use; 0 means automatic.
extern int thread_count;

// Sets thread_count from --threads (values of 0 or less are stored as 0).
void set_thread_count(int n);

// Most threads one section starts; more would only add start-up cost.
constexpr int max_workers = 64;

// Workers available to a parallel section: thread_count when positive, else the logical
// processor count (at least 1); never more than max_workers.
int available_workers();

using RangeBody = std::function<void(std::uint64_t begin, std::uint64_t end)>;

// Runs body over [0, n) in T near-equal contiguous slices, T = min(ceil(n / max(m, 1)),
// workers); slice i is [i*n/T, (i+1)*n/T) and slice 0 runs on the calling thread. A slice
// whose thread cannot be started runs on the calling thread instead. Every started thread
// is joined before the call returns; the first exception thrown by a body (lowest slice
// first) is then rethrown here.
void parallel_for(std::uint64_t n, std::uint64_t min_per_thread, const RangeBody& body);

// Splits [first, first + n) into chunks of chunk_size indices (the last may be shorter);
// body(begin, end, list) appends the chunk's results to its own list. Returns the lists
// joined in chunk order, which equals one thread scanning the whole range.
template <typename T>
std::vector<T> parallel_collect(std::uint64_t first, std::uint64_t n, std::uint64_t chunk_size,
                                const std::function<void(std::uint64_t, std::uint64_t, std::vector<T>&)>& body) {
    if (n == 0) return {};
    if (chunk_size == 0) chunk_size = 1;
    const std::uint64_t chunks = n / chunk_size + (n % chunk_size != 0 ? 1 : 0);
    std::vector<std::vector<T>> lists(chunks);
    parallel_for(chunks, 1, [&](std::uint64_t begin, std::uint64_t end) {
        for (std::uint64_t k = begin; k < end; ++k) {
            const std::uint64_t offset = k * chunk_size;
            const std::uint64_t length = std::min(chunk_size, n - offset);
            body(first + offset, first + offset + length, lists[k]);
        }
    });
    std::size_t total = 0;
    for (const auto& list : lists) total += list.size();
    std::vector<T> joined;
    joined.reserve(total);
    for (auto& list : lists) {
        joined.insert(joined.end(), list.begin(), list.end());
        std::vector<T>().swap(list);  // release each chunk as soon as it is copied
    }
    return joined;
}

}  // namespace vesquin
