/*
 * Turns parsed table rows into InputStars. find_star_columns first resolves from a header which
 * columns hold each field. Then StarSink::take checks each row, moves it to the catalogue epoch by
 * its proper motion, applies the magnitude and region filters and counts the outcome. move_star
 * does the epoch move on the unit sphere, and StarFilter tests magnitude and angular distance from
 * a region centre. note_bad collects the reasons for bad rows, and check_bad_rows turns them into
 * an error unless skipping was asked for. Column names are compared only after lowering their
 * case.
 */
#include "tools/catalogue_builder/star_rows.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

namespace vesquin {

const char* const star_field_names[5] = {"ra", "dec", "pmra", "pmdec", "mag"};

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Gives the first matching column, or kNoColumn when none matches.
std::size_t column_named(const std::vector<std::string>& names, const std::string& wanted) {
    const std::string w = lower(wanted);
    for (std::size_t c = 0; c < names.size(); ++c)
        if (lower(names[c]) == w) return c;
    return kNoColumn;
}

bool is_gaia_photometry(const std::string& name) {
    const std::string n = lower(name);
    // "phot_" and "_mean_mag" together are 14 characters. More than 14 requires a band name
    // between them: "phot_g_mean_mag" has 15 and passes.
    return n.size() > 14 && n.rfind("phot_", 0) == 0 && n.compare(n.size() - 9, 9, "_mean_mag") == 0;
}

// Names for a message: the first twelve, then how many more.
std::string listed(const std::vector<std::string>& names) {
    std::string text;
    // With 15 names this lists the first twelve, then " and 3 more".
    for (std::size_t i = 0; i < names.size() && i < 12; ++i) text += (i == 0 ? "" : ", ") + names[i];
    if (names.size() > 12) text += " and " + std::to_string(names.size() - 12) + " more";
    return text;
}

double radians(double deg) { return deg * M_PI / 180.0; }
double degrees(double rad) { return rad * 180.0 / M_PI; }

}  // namespace

StarColumns find_star_columns(const std::vector<std::string>& names, const ColumnMap& columns,
                              const std::vector<std::string>& default_mags, double catalogue_epoch,
                              bool positional, const std::string& path) {
    auto name_of = [&](const char* field) {
        const auto mapped = columns.find(field);
        return mapped == columns.end() ? std::string(field) : mapped->second;
    };
    auto required = [&](const char* field) {
        const std::string name = name_of(field);
        const std::size_t c = column_named(names, name);
        // The message shows the lowered name, the same form the comparison used.
        if (c == kNoColumn)
            throw std::runtime_error(path + ": the header line has no column \"" + lower(name) + "\" (for " + field +
                                     ")");
        return c;
    };
    StarColumns s;
    // Positional tables must have all four position and motion columns. Other inputs may lack the
    // motion columns, which are then left as kNoColumn.
    if (positional) {
        s.ra = required("ra");
        s.dec = required("dec");
        s.pmra = required("pmra");
        s.pmdec = required("pmdec");
    } else {
        s.pmra = column_named(names, name_of("pmra"));
        s.pmdec = column_named(names, name_of("pmdec"));
    }
    // An explicit --mag-column mapping must exist. Without one, the guarded loop keeps the first
    // default name found, in default_mags order.
    if (columns.count("mag")) {
        s.mag = required("mag");
    } else {
        for (const std::string& name : default_mags)
            if (s.mag == kNoColumn) s.mag = column_named(names, name);
        if (s.mag == kNoColumn)
            throw std::runtime_error(path + ": no magnitude column (" + listed(default_mags) +
                                     "); name one with --mag-column (columns: " + listed(names) + ")");
    }
    // s.mag is a valid index here, since both branches throw when no column was found.
    s.mag_name = names[s.mag];
    s.ref_epoch = column_named(names, "ref_epoch");
    // Any Gaia photometry column makes kGaiaEpoch the epoch of rows without their own. Otherwise
    // they are taken to be at the catalogue epoch.
    s.default_epoch = std::any_of(names.begin(), names.end(), is_gaia_photometry) ? kGaiaEpoch : catalogue_epoch;
    return s;
}

// Empty text, "nan" and "null" count as missing, in any case.
bool is_missing_text(const std::string& text) {
    const std::string t = lower(text);
    return t.empty() || t == "nan" || t == "null";
}

// Takes the unit vector of the position and adds the tangent velocity times the years in a
// straight line. It then scales the result back to unit length and reads the new ra and dec from
// it. Finally it projects the same velocity onto the tangent directions at the new place.
SkyMotion move_star(const SkyMotion& at, double years) {
    const double ra = radians(at.ra_deg), dec = radians(at.dec_deg);
    const double p[3] = {std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
    // Unit vectors toward increasing ra and dec at the star.
    const double e_ra[3] = {-std::sin(ra), std::cos(ra), 0.0};
    const double e_dec[3] = {-std::sin(dec) * std::cos(ra), -std::sin(dec) * std::sin(ra), std::cos(dec)};
    // 1 mas is 1/3.6e6 of a degree.
    const double per_year = radians(1.0 / 3.6e6);  // mas/yr to radians/yr
    double v[3], q[3];
    for (int k = 0; k < 3; ++k) {
        v[k] = (at.pmra * e_ra[k] + at.pmdec * e_dec[k]) * per_year;
        q[k] = p[k] + v[k] * years;
    }
    const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    for (double& c : q) c /= length;
    SkyMotion moved;
    // atan2 gives -180 to 180 degrees, and +360 then fmod maps this to 0 to 360. A tiny negative
    // angle can round to exactly 360.0, which the next line wraps to 0.
    moved.ra_deg = std::fmod(degrees(std::atan2(q[1], q[0])) + 360.0, 360.0);
    if (moved.ra_deg >= 360.0) moved.ra_deg = 0.0;
    // atan2 against hypot keeps declination accurate near the poles, where asin of z loses
    // precision.
    moved.dec_deg = degrees(std::atan2(q[2], std::hypot(q[0], q[1])));
    // The same space velocity seen from the new place: its part across the line of sight,
    // in the new position's directions (they turn as a star passes near a pole).
    const double ra2 = radians(moved.ra_deg), dec2 = radians(moved.dec_deg);
    const double f_ra[3] = {-std::sin(ra2), std::cos(ra2), 0.0};
    const double f_dec[3] = {-std::sin(dec2) * std::cos(ra2), -std::sin(dec2) * std::sin(ra2), std::cos(dec2)};
    // Dividing by length turns the velocity into the angular rate seen at the renormalised
    // position, since the straight-line point lies at distance length.
    moved.pmra = (v[0] * f_ra[0] + v[1] * f_ra[1]) / length / per_year;
    moved.pmdec = (v[0] * f_dec[0] + v[1] * f_dec[1] + v[2] * f_dec[2]) / length / per_year;
    return moved;
}

bool StarFilter::in_region(double ra_deg, double dec_deg, double reach_deg) const {
    // No region, or a radius of 180 degrees or more, covers the whole sky.
    if (!has_region || region_radius >= 180.0) return true;
    // reach_deg widens the radius by how far the star can move, so that a star moving into the
    // region is not rejected before its move.
    const double radius = std::min(region_radius + reach_deg, 180.0);
    // Cheapest rejection first: most of the sky lies farther in declination alone.
    if (std::abs(dec_deg - region_dec) > radius) return false;
    // The chord test of the build's own selection, so that both agree star for star.
    const double ra = radians(ra_deg), dec = radians(dec_deg);
    const double cra = radians(region_ra), cdec = radians(region_dec);
    const double dx = std::cos(dec) * std::cos(ra) - std::cos(cdec) * std::cos(cra);
    const double dy = std::cos(dec) * std::sin(ra) - std::cos(cdec) * std::sin(cra);
    const double dz = std::sin(dec) - std::sin(cdec);
    // A cone of radius r has the chord 2 sin(r/2): a radius of 60 degrees gives a chord of 1.0.
    const double chord = 2.0 * std::sin(radius * M_PI / 360.0);
    return std::sqrt(dx * dx + dy * dy + dz * dz) <= chord;
}

bool StarFilter::keeps(const InputStar& s) const {
    // Written as !(mag <= limit) so that a NaN magnitude is also rejected.
    if (has_mag_limit && !(s.mag <= mag_limit)) return false;
    return in_region(s.ra_deg, s.dec_deg, 0.0);
}

void RowCounts::add(const RowCounts& o) {
    stars += o.stars;
    missing += o.missing;
    moved += o.moved;
    unmoved += o.unmoved;
    filtered += o.filtered;
}

std::string StarSink::take(const StarRow& row) {
    // A NaN position or magnitude counts as missing, not bad. The empty reason keeps the row out
    // of the bad-row listing.
    if (std::isnan(row.ra) || std::isnan(row.dec) || std::isnan(row.mag)) {
        ++counts.missing;
        return "";
    }
    // A non-empty return names why the row is bad.
    if (!(row.ra >= 0.0 && row.ra <= 360.0)) return "ra outside 0 ... 360";
    if (!(row.dec >= -90.0 && row.dec <= 90.0)) return "dec outside -90 ... 90";
    if (!std::isfinite(row.mag)) return "mag is not finite";
    if (std::isinf(row.pmra) || std::isinf(row.pmdec)) return "a proper motion is not finite";
    if (std::isinf(row.epoch)) return "ref_epoch is not finite";
    const bool has_motion = !std::isnan(row.pmra) && !std::isnan(row.pmdec);
    // ra of exactly 360 becomes 0. A motion with either component missing is taken as no motion at
    // all.
    SkyMotion at{row.ra == 360.0 ? 0.0 : row.ra, row.dec, has_motion ? row.pmra : 0.0, has_motion ? row.pmdec : 0.0};
    auto too_fast = [](const SkyMotion& m) -> std::string {
        // Stars store their motions as int16, so the rounded value must fit. 32767.4 rounds to
        // 32767 and passes, while 32767.6 fails.
        if (std::abs(std::nearbyint(m.pmra)) > 32767.0) return "pmra beyond +-32767 mas/yr";
        if (std::abs(std::nearbyint(m.pmdec)) > 32767.0) return "pmdec beyond +-32767 mas/yr";
        return "";
    };
    std::string reason = too_fast(at);
    if (!reason.empty()) return reason;
    // A row without a finite ref_epoch gives 0 years. A catalogue epoch of 2000 with a row epoch
    // of 2016 gives -16.
    const double years = rules.catalogue_epoch - (std::isfinite(row.epoch) ? row.epoch : rules.catalogue_epoch);
    const bool moves = has_motion && years != 0.0;
    // Cheapest rejection first: the magnitude limit, then a star farther from the region
    // than its motion carries it, before the move's trigonometry.
    const double reach_deg = moves ? std::hypot(at.pmra, at.pmdec) * std::abs(years) / 3.6e6 + 1.0 / 3600.0 : 0.0;
    // Stars outside the region or magnitude limit are not moved, yet they are still counted below.
    const bool out = (rules.filter.has_mag_limit && !(row.mag <= rules.filter.mag_limit)) ||
                     !rules.filter.in_region(at.ra_deg, at.dec_deg, reach_deg);
    if (moves && !out) {
        at = move_star(at, years);
        // Near a pole the motion's components turn with the move.
        reason = too_fast(at);
        if (!reason.empty()) return reason;
    }
    // stars counts every accepted row, kept or filtered. filtered counts the ones that keeps or
    // out turned away.
    ++counts.stars;
    counts.moved += moves;
    counts.unmoved += !has_motion && years != 0.0;
    InputStar star;
    star.ra_deg = at.ra_deg;
    star.dec_deg = at.dec_deg;
    star.pm_ra = static_cast<std::int16_t>(std::nearbyint(at.pmra));
    star.pm_dec = static_cast<std::int16_t>(std::nearbyint(at.pmdec));
    star.mag = row.mag;
    // keeps checks again at the moved position with no reach, so a star that moved out of the
    // region is filtered.
    if (!out && rules.filter.keeps(star)) {
        stars.push_back(star);
    } else {
        ++counts.filtered;
    }
    return "";
}

void StarSink::note_bad(const std::string& where, const std::string& reason) {
    // Every bad row is counted, but only the first ten are listed.
    if (++bad.count <= 10) bad.listing += where + ": " + reason + "\n";
}

void check_bad_rows(const std::string& path, const SkippedLines& bad, bool skip_bad, const char* unit) {
    // Throws with the listing first and the file's totals after it.
    if (bad.count == 0 || skip_bad) return;
    throw std::runtime_error(bad.listing + path + ": " + std::to_string(bad.count) + " bad " + unit +
                             (bad.count == 1 ? "" : "s") + "; no catalogue written");
}

}  // namespace vesquin
