// Median by selection: exact order statistics without sorting the whole list.
#include "base/median.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace vesquin {

namespace {

// Exact order statistics of a long list without selecting over all of it: a sorted sample
// brackets the k-th smallest between two values, one pass counts what lies below the bracket
// and gathers what lies inside, and selection runs on that small part only. Gives the k-th
// smallest and, when wanted, the (k-1)-th; returns false (nothing changed) when the bracket
// missed, which the caller handles with a full selection. The values hold no NaN.
template <typename T>
bool select_in_bracket(const std::vector<T>& values, std::size_t count, std::size_t k, bool want_below, T& kth,
                       T& below) {
    constexpr std::size_t sample_size = 512;
    constexpr std::size_t margin = 40;  // about 3.5 standard deviations of a sample quantile
    const std::size_t stride = count / sample_size;
    std::vector<T> sample(sample_size);
    for (std::size_t i = 0; i < sample_size; ++i) sample[i] = values[i * stride];
    std::sort(sample.begin(), sample.end());
    const std::size_t centre = static_cast<std::size_t>(static_cast<double>(k) / static_cast<double>(count) * sample_size);
    const T lo = sample[centre > margin ? centre - margin : 0];
    const T hi = sample[std::min(sample_size - 1, centre + margin)];

    // Branch-free: which side a value falls on is unpredictable, so every value is written
    // and only the ones inside advance the end.
    // Left uninitialised (every slot is written before it is read): zeroing it would cost a
    // pass of its own.
    const std::unique_ptr<T[]> inside(new T[count]);
    std::size_t inside_count = 0;
    std::size_t count_below = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const T v = values[i];
        const bool is_below = v < lo;
        count_below += is_below ? 1 : 0;
        inside[inside_count] = v;
        inside_count += (!is_below && v <= hi) ? 1 : 0;
    }
    // Both wanted elements must lie inside the bracket.
    if (k < count_below + (want_below ? 1 : 0) || k >= count_below + inside_count) return false;
    T* const first = inside.get();
    T* const at = first + (k - count_below);
    std::nth_element(first, at, first + inside_count);
    kth = *at;
    if (want_below) below = *std::max_element(first, at);
    return true;
}

template <typename T>
T median_of(std::vector<T>& values) {
    const std::size_t n = values.size();
    if (n == 0) return std::numeric_limits<T>::quiet_NaN();
    // NaNs break the ordering that selection relies on; move them to the end first, where
    // an ascending order with NaNs last would put them.
    const auto numbers_end = std::partition(values.begin(), values.end(), [](T v) { return !std::isnan(v); });
    const std::size_t numbers = static_cast<std::size_t>(numbers_end - values.begin());
    const std::size_t k = n / 2;
    if (k >= numbers) return std::numeric_limits<T>::quiet_NaN();
    const bool even = n % 2 == 0;
    T kth{}, below{};
    // Background cells hold thousands of values; below that a plain selection is as quick.
    if (numbers < 8192 || !select_in_bracket(values, numbers, k, even, kth, below)) {
        const auto middle = values.begin() + static_cast<std::ptrdiff_t>(k);
        std::nth_element(values.begin(), middle, numbers_end);
        kth = *middle;
        if (even) below = *std::max_element(values.begin(), middle);
    }
    return even ? (kth + below) * T(0.5) : kth;
}

}  // namespace

float median(std::vector<float>& values) { return median_of(values); }

double median(std::vector<double>& values) { return median_of(values); }

}  // namespace vesquin
