/*
 * Draws a 30-character bar on standard error, rewritten in place after a carriage return. shown
 * holds the percent last drawn, or -1 between stages, which lets start, update and finish follow
 * each other in any order.
 */
#include "tools/catalogue_builder/progress_bar.h"

#include <algorithm>
#include <cstdio>

namespace vesquin {

void ProgressBar::start(const std::string& name) {
    if (shown >= 0) finish();
    stage = name;
    shown = -1;
    update(0.0);
}

void ProgressBar::update(double fraction) {
    const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0);
    if (percent == shown) return;
    shown = percent;
    // At 57%, 57 * 30 / 100 gives 17 '#' and 13 '.'.
    const int filled = percent * 30 / 100;
    std::fprintf(stderr, "\r%-10s [%s%s] %3d%%", stage.c_str(), std::string(filled, '#').c_str(),
                 std::string(30 - filled, '.').c_str(), percent);
    std::fflush(stderr);
}

void ProgressBar::finish() {
    if (shown < 0) return;
    update(1.0);
    std::fputc('\n', stderr);
    shown = -1;
}

}  // namespace vesquin
