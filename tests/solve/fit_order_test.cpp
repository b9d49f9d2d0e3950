// Candidate plate models and their leverage over the image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "solve/fit_order.h"
#include "solve/geometry.h"

namespace vesquin {
namespace {

constexpr int W = 1000;
constexpr int H = 800;
constexpr double NORM = 500.0;

// Cubic design rows of stars on a lattice covering [x0, x1] x [y0, y1], step 50 px.
std::vector<double> lattice_rows(double x0, double x1, double y0, double y1) {
    std::vector<double> rows;
    for (double y = y0; y <= y1; y += 50.0) {
        for (double x = x0; x <= x1; x += 50.0) {
            double t[10];
            poly_terms((x - W / 2.0) / NORM, (y - H / 2.0) / NORM, 3, t);
            rows.insert(rows.end(), t, t + 10);
        }
    }
    return rows;
}

double worst_leverage(const std::vector<double>& rows10, const TermBasis& basis) {
    const std::vector<std::uint8_t> mask(rows10.size() / 10, 1);
    const std::vector<double> h =
        grid_leverage(in_basis(rows10, basis), mask, basis.count, in_basis(image_grid_rows(W, H, NORM), basis));
    return h.empty() ? -1.0 : *std::max_element(h.begin(), h.end());
}

TEST(FitOrder, CandidatesRunFromTheFullPolynomialToLinear) {
    struct Case { int order; std::vector<int> counts; };
    const Case cases[] = {{3, {10, 8, 6, 5, 3}}, {2, {8, 6, 5, 3}}, {1, {3}}};
    for (const Case& c : cases) {
        std::vector<int> counts;
        for (const TermBasis& b : candidate_models(c.order)) counts.push_back(b.count);
        EXPECT_EQ(counts, c.counts) << "order " << c.order;
    }
    // The radial pair of linear + radial: v r^2 and u r^2 back in the ten cubic terms.
    const TermBasis radial = candidate_models(3)[3];
    const double c[5] = {1.0, 2.0, 3.0, 0.5, -0.25};
    double c10[10];
    to_cubic(radial, c, c10);
    const double want[10] = {1.0, 2.0, 3.0, 0.0, 0.0, 0.0, 0.5, -0.25, 0.5, -0.25};
    for (int i = 0; i < 10; ++i) EXPECT_DOUBLE_EQ(c10[i], want[i]) << "term " << i;
}

// Stars over the whole image pin every model down; stars in the central third leave the
// cubic swinging in the corners, the linear model much less.
TEST(FitOrder, LeverageGrowsInCornersTheStarsDoNotHold) {
    const std::vector<TermBasis> models = candidate_models(3);
    const std::vector<double> whole = lattice_rows(25, 975, 25, 775);  // 20 x 16 stars
    const std::vector<double> centre = lattice_rows(350, 650, 270, 530);  // 7 x 6 stars
    for (const TermBasis& b : models) {
        EXPECT_LT(worst_leverage(whole, b), 0.3) << b.count << " terms";
        EXPECT_GT(worst_leverage(centre, b), worst_leverage(whole, b)) << b.count << " terms";
    }
    EXPECT_GT(worst_leverage(centre, models.front()), 100.0);
    EXPECT_LT(worst_leverage(centre, models.back()), 2.0);
}

// 2n ln(RSS / 2n) + 2t ln(2n): a term pays ln(2n) per axis; residuals below the floor all
// count as the floor, so exact fits stay finite and the fewest terms win among them.
TEST(FitOrder, InformationCriterionWeighsFitAgainstTerms) {
    EXPECT_NEAR(information_criterion(200.0, 50, 3, 1e-6), 100.0 * std::log(2.0) + 6.0 * std::log(100.0), 1e-9);
    EXPECT_EQ(information_criterion(0.0, 50, 10, 1e-4), 100.0 * std::log(1e-4) + 20.0 * std::log(100.0));
    EXPECT_LT(information_criterion(0.0, 50, 3, 1e-4), information_criterion(0.0, 50, 5, 1e-4));
    // Two more terms per axis must cut the residuals by more than a factor (2n)^(4/2n): 100^0.04 = 1.2.
    EXPECT_LT(information_criterion(0.99, 50, 5, 1e-6), information_criterion(1.2, 50, 3, 1e-6));
    EXPECT_GT(information_criterion(1.01, 50, 5, 1e-6), information_criterion(1.2, 50, 3, 1e-6));
    EXPECT_TRUE(std::isinf(information_criterion(1.0, 0, 3, 1e-6)));
}

TEST(FitOrder, SingularSystemsGiveNoLeverage) {
    const std::vector<double> one_row = lattice_rows(100, 100, 100, 100);
    EXPECT_EQ(worst_leverage(one_row, candidate_models(1).front()), -1.0);  // 1 star, 3 terms
    const std::vector<std::uint8_t> mask(1, 1);
    EXPECT_TRUE(grid_leverage(one_row, mask, 11, image_grid_rows(W, H, NORM)).empty());
    EXPECT_TRUE(grid_leverage(one_row, mask, 0, image_grid_rows(W, H, NORM)).empty());
}

}  // namespace
}  // namespace vesquin
