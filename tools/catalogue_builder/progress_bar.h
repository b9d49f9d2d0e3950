// A progress bar on standard error: one line per stage, redrawn in place.
#pragma once

#include <string>

namespace vesquin {

struct ProgressBar {
    std::string stage;
    int shown = -1;  // percent last drawn
    // Starts a stage (ending the line of the one before).
    void start(const std::string& name);
    // Given the fraction done (0-1); redraws only when the whole percent changes.
    void update(double fraction);
    // Draws 100% and ends the line.
    void finish();
};

}  // namespace vesquin
