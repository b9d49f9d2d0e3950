#include "base/parallel.h"

#include <exception>
#include <thread>

#include "platform/process.h"

namespace vesquin {

int thread_count = 0;

void set_thread_count(int n) { thread_count = n > 0 ? n : 0; }

int available_workers() {
    const int workers = thread_count > 0 ? thread_count : logical_processor_count();
    return std::clamp(workers, 1, max_workers);
}

namespace {

// Start of slice i of T over n indices: floor(i*n/T) without forming the product i*n,
// which could overflow for huge n.
std::uint64_t slice_start(std::uint64_t i, std::uint64_t n, std::uint64_t slices) {
    const std::uint64_t q = n / slices;
    const std::uint64_t r = n % slices;
    return i * q + (i * r) / slices;
}

// Runs one slice and keeps its exception instead of letting it end the process.
void run_slice(const RangeBody& body, std::uint64_t begin, std::uint64_t end, std::exception_ptr& error) {
    try {
        body(begin, end);
    } catch (...) {
        error = std::current_exception();
    }
}

}  // namespace

void parallel_for(std::uint64_t n, std::uint64_t min_per_thread, const RangeBody& body) {
    if (n == 0) return;
    const std::uint64_t m = std::max<std::uint64_t>(min_per_thread, 1);
    const std::uint64_t pieces = n / m + (n % m != 0 ? 1 : 0);
    const std::uint64_t slices = std::min<std::uint64_t>(pieces, static_cast<std::uint64_t>(available_workers()));
    if (slices <= 1) {
        body(0, n);
        return;
    }

    std::vector<std::exception_ptr> errors(slices);
    std::vector<std::thread> threads;
    std::vector<std::uint64_t> unstarted;  // slices whose thread could not be created
    threads.reserve(slices - 1);
    for (std::uint64_t i = 1; i < slices; ++i) {
        const std::uint64_t begin = slice_start(i, n, slices);
        const std::uint64_t end = slice_start(i + 1, n, slices);
        try {
            threads.emplace_back(run_slice, std::cref(body), begin, end, std::ref(errors[i]));
        } catch (...) {
            unstarted.push_back(i);
        }
    }
    run_slice(body, 0, slice_start(1, n, slices), errors[0]);
    for (std::uint64_t i : unstarted) run_slice(body, slice_start(i, n, slices), slice_start(i + 1, n, slices), errors[i]);
    for (auto& thread : threads) thread.join();

    for (const auto& error : errors)
        if (error) std::rethrow_exception(error);
}

}  // namespace vesquin
