#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "solve/verify.h"

namespace vesquin {
namespace {

// Independent reference: the tail summed directly in long double from i = n down to k
// (the opposite order), each term from long-double lgamma. Long double's exponent range
// holds the tails met here (down to about 1e-900) without log-sum-exp.
double reference_tail_log10(int k, int n, double p) {
    long double sum = 0.0L;
    const long double lp = std::log(static_cast<long double>(p));
    const long double lq = std::log1p(-static_cast<long double>(p));
    for (int i = n; i >= k; --i) {
        const long double l = std::lgamma(static_cast<long double>(n) + 1) - std::lgamma(static_cast<long double>(i) + 1) -
                              std::lgamma(static_cast<long double>(n - i) + 1) + i * lp + (n - i) * lq;
        sum += std::exp(l);
    }
    return static_cast<double>(std::log10(sum));
}

TEST(BinomialTail, AgreesWithAnIndependentSum) {
    struct Case {
        int k;
        int n;
        double p;
    };
    const Case cases[] = {{1, 1, 0.5},   {3, 10, 0.2},    {20, 20, 0.01},  {1, 200, 1e-6},  {150, 200, 1e-6},
                          {40, 200, 0.05}, {25, 40, 0.003}, {200, 200, 1e-9}, {60, 150, 0.999}, {5, 200, 0.5}};
    double worst = 0;
    for (const auto& c : cases) {
        const double got = binomial_tail_log10(c.k, c.n, c.p);
        const double want = reference_tail_log10(c.k, c.n, c.p);
        ASSERT_TRUE(std::isfinite(got)) << c.k << " " << c.n << " " << c.p;
        // Relative 1e-10 (log10 values up to ~1800 in size).
        EXPECT_NEAR(got, want, 1e-10 * std::max(1.0, std::fabs(want))) << c.k << " " << c.n << " " << c.p;
        worst = std::max(worst, std::fabs(got - want));
    }
    std::printf("worst |log10 difference| %.3g\n", worst);
}

TEST(BinomialTail, ClosedFormsAtTheEnds) {
    // k = n: n log10 p; k = 1: log10(1 - (1 - p)^n).
    EXPECT_NEAR(binomial_tail_log10(30, 30, 0.02), 30 * std::log10(0.02), 1e-10);
    EXPECT_NEAR(binomial_tail_log10(1, 50, 0.1), std::log10(1 - std::pow(0.9, 50)), 1e-12);
    // Far beyond the threshold: finite (about -852).
    const double deep = binomial_tail_log10(150, 200, 1e-6);
    EXPECT_TRUE(std::isfinite(deep));
    EXPECT_LT(deep, -800);
}

TEST(BinomialTail, DegenerateArguments) {
    EXPECT_EQ(binomial_tail_log10(0, 10, 0.3), 0.0);
    EXPECT_EQ(binomial_tail_log10(-2, 10, 0.3), 0.0);
    EXPECT_EQ(binomial_tail_log10(5, 10, 1.0), 0.0);
    EXPECT_EQ(binomial_tail_log10(5, 10, 7.5), 0.0);
    EXPECT_EQ(binomial_tail_log10(0, 0, 0.5), 0.0);
    // Impossible events: no match can happen with p = 0, nor more matches than trials.
    EXPECT_EQ(binomial_tail_log10(1, 10, 0.0), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(binomial_tail_log10(11, 10, 0.5), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(binomial_tail_log10(3, 10, std::nan(""))));
}

}  // namespace
}  // namespace vesquin
