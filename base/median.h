// Median by selection, shared by detection, the catalogue and the solver.
#pragma once

#include <vector>

namespace vesquin {

// Given a list of n >= 1 values (it is reordered). Returns the element at index floor(n/2)
// of the ascending order, or for an even n the mean of it and the largest element before
// it, in the list's precision. NaNs order after every number, so a list holding NaNs still
// has a defined result. An empty list gives NaN.
float median(std::vector<float>& values);
double median(std::vector<double>& values);

}  // namespace vesquin
