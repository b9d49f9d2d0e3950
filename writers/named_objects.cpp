/*
 * Reads two whitespace-separated catalogues from one folder into a single list, stars first and
 * then Messier objects. Each file is split into lines of words up to its dashed line. Each line is
 * converted field by field and precessed from its own equinox to J2000. A line whose numbers do
 * not parse is dropped by catching std::stod's exceptions, and a missing file gives no lines
 * because the stream reads nothing.
 */
#include "writers/named_objects.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace vesquin {

namespace {

constexpr double kDeg = M_PI / 180.0;
// One arcsecond in radians, for the precession angles given in arcseconds.
constexpr double kArcsec = kDeg / 3600.0;

// "-00" and "-0.5" are negative; the sign is read from the text, not the number.
double signed_sexagesimal(const std::string& first, double minutes, double seconds) {
    // The minutes are added to the absolute degrees before the sign is applied, so "-05" 30 0
    // gives -5.5, not -4.5.
    const double magnitude = std::fabs(std::stod(first)) + minutes / 60.0 + seconds / 3600.0;
    return first.find('-') != std::string::npos ? -magnitude : magnitude;
}

// The words of each data line of a file, up to its "------" line.
std::vector<std::vector<std::string>> data_lines(const std::string& path) {
    std::vector<std::vector<std::string>> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        // A line starting with "---" ends the data. A blank line yields no words and is not kept.
        if (line.rfind("---", 0) == 0) break;
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (!w.empty()) lines.push_back(std::move(w));
    }
    return lines;
}

// star.cat: equinox, RA h m s, Dec d m s, proper motions, velocity, parallax, magnitude,
// "bayer(Name)", number.
void read_stars(const std::string& path, std::vector<NamedObject>& out) {
    for (const std::vector<std::string>& w : data_lines(path)) {
        // Word 12 must hold a non-empty name in parentheses; shorter lines, and lines with no name
        // or an empty "()", are skipped.
        if (w.size() < 13) continue;
        const std::size_t open = w[12].find('('), close = w[12].rfind(')');
        if (open == std::string::npos || close == std::string::npos || close <= open + 1) continue;
        try {
            NamedObject o;
            o.name = w[12].substr(open + 1, close - open - 1);
            for (char& c : o.name)
                if (c == '_') c = ' ';
            // Hours, minutes and seconds times 15 give degrees: 5 55 10 is 5.9194 h, or 88.79
            // degrees.
            o.ra_deg = (std::stod(w[1]) + std::stod(w[2]) / 60.0 + std::stod(w[3]) / 3600.0) * 15.0;
            o.dec_deg = signed_sexagesimal(w[4], std::stod(w[5]), std::stod(w[6]));
            o.mag = std::stod(w[11]);
            o.star = true;
            precess_to_j2000(std::stod(w[0]), o.ra_deg, o.dec_deg);
            out.push_back(o);
        } catch (const std::exception&) {
        }
    }
}

// messier.cat: equinox, RA h m(decimal) s, Dec d m(decimal), four more numbers, magnitude,
// "M42_NGC1976" or "M6_C1736-321_NGC6405".
void read_messier(const std::string& path, std::vector<NamedObject>& out) {
    for (const std::vector<std::string>& w : data_lines(path)) {
        // The last word must be 'M' followed by a digit, so lines without a Messier number are
        // skipped.
        if (w.size() < 12 || w.back().size() < 2 || w.back()[0] != 'M' || !std::isdigit(static_cast<unsigned char>(w.back()[1])))
            continue;
        try {
            NamedObject o;
            const std::string& id = w.back();
            // The name is the text up to the first underscore: "M42_NGC1976" gives "M42", and then
            // "M42 NGC 1976" once the NGC part is added.
            o.name = id.substr(0, id.find('_'));
            const std::size_t ngc = id.find("NGC");
            if (ngc != std::string::npos) {
                std::string number = id.substr(ngc + 3);
                // Leading zeros of the NGC number are dropped: "NGC0650" gives "650".
                number.erase(0, number.find_first_not_of('0'));
                o.name += " NGC " + number;
            }
            o.ra_deg = (std::stod(w[1]) + std::stod(w[2]) / 60.0 + std::stod(w[3]) / 3600.0) * 15.0;
            // The Dec has degrees and decimal minutes but no seconds.
            o.dec_deg = signed_sexagesimal(w[4], std::stod(w[5]), 0.0);
            // The magnitude is the second-to-last word, whatever the line's length.
            o.mag = std::stod(w[w.size() - 2]);
            precess_to_j2000(std::stod(w[0]), o.ra_deg, o.dec_deg);
            out.push_back(o);
        } catch (const std::exception&) {
        }
    }
}

}  // namespace

void precess_to_j2000(double equinox, double& ra_deg, double& dec_deg) {
    // A non-finite equinox, or one within 1e-6 year of 2000, leaves the position unchanged.
    if (!std::isfinite(equinox) || std::fabs(equinox - 2000.0) < 1e-6) return;
    // Lieske et al. (1977) from J2000 to the equinox; applied here transposed.
    const double t = (equinox - 2000.0) / 100.0;
    const double zeta = (2306.2181 * t + 0.30188 * t * t + 0.017998 * t * t * t) * kArcsec;
    const double z = (2306.2181 * t + 1.09468 * t * t + 0.018203 * t * t * t) * kArcsec;
    const double theta = (2004.3109 * t - 0.42665 * t * t - 0.041833 * t * t * t) * kArcsec;
    const double cz = std::cos(zeta), sz = std::sin(zeta), cZ = std::cos(z), sZ = std::sin(z);
    const double ct = std::cos(theta), st = std::sin(theta);
    // P = R3(-z) R2(theta) R3(-zeta): J2000 vector to the equinox's.
    const double p[3][3] = {{cZ * ct * cz - sZ * sz, -cZ * ct * sz - sZ * cz, -cZ * st},
                            {sZ * ct * cz + cZ * sz, -sZ * ct * sz + cZ * cz, -sZ * st},
                            {st * cz, -st * sz, ct}};
    const double a = ra_deg * kDeg, d = dec_deg * kDeg;
    const double v[3] = {std::cos(d) * std::cos(a), std::cos(d) * std::sin(a), std::sin(d)};
    double w[3];
    // P is a rotation, so its transpose is its inverse; multiplying by columns turns the equinox's
    // vector back into a J2000 one.
    for (int i = 0; i < 3; ++i) w[i] = p[0][i] * v[0] + p[1][i] * v[1] + p[2][i] * v[2];
    // Adding 360 before fmod keeps RA in [0, 360): an atan2 of -90 degrees becomes 270.
    ra_deg = std::fmod(std::atan2(w[1], w[0]) / kDeg + 360.0, 360.0);
    // The clamp keeps asin defined when rounding pushes z just past plus or minus 1.
    dec_deg = std::asin(std::fmax(-1.0, std::fmin(1.0, w[2]))) / kDeg;
}

std::vector<NamedObject> read_named_objects(const std::string& folder) {
    std::vector<NamedObject> out;
    // An empty folder gives nothing without trying any file.
    if (folder.empty()) return out;
    read_stars(folder + "/star.cat", out);
    read_messier(folder + "/messier.cat", out);
    return out;
}

}  // namespace vesquin
