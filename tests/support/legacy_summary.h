// Reading a legacy run's "Solution found" message in tests.
#pragma once

#include <cstdio>
#include <string>

namespace vesquin::test {

// The solution a legacy run printed: the linear system at the centre pixel
// ((W-1)/2, (H-1)/2), degrees and arcsec/px, as printed (RA and Dec to 6 decimals, scale to
// 4, rotation to 2).
struct LegacySolution {
    bool found = false;
    double ra = 0.0, dec = 0.0, scale = 0.0, rot = 0.0;
    bool mirrored = false;
};

// Given the run's standard output; found is false when it holds no readable summary line.
inline LegacySolution legacy_solution(const std::string& out) {
    LegacySolution s;
    const std::size_t at = out.find("Solution found: ");
    if (at == std::string::npos) return s;
    char mirror[16] = {};
    s.found = std::sscanf(out.c_str() + at,
                          "Solution found: RA %lf Dec %lf (deg, image centre), scale %lf\"/px, rotation %lf deg, %15s",
                          &s.ra, &s.dec, &s.scale, &s.rot, mirror) == 5;
    s.mirrored = std::string(mirror) == "mirrored";
    return s;
}

}  // namespace vesquin::test
