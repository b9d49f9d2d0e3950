// Two faults at the edges of a run: a reader of standard output that goes away early, and
// an image carrying a Digitized Sky Survey plate solution.
#include <gtest/gtest.h>

#include <string>

#include "tests/writers/solved_field.h"

namespace vesquin {
namespace {

class EdgeMends : public test::SolvedField {};

// Single quotes for the shell around a path without quotes of its own.
std::string shell_quoted(const std::string& text) { return "'" + text + "'"; }

TEST_F(EdgeMends, AReaderThatStopsEarlyCostsNoFileAndNoExitCode) {
    const std::string before = test::read_file(image);
    // head takes the first message and exits; every later message meets a closed pipe.
    const std::string command = shell_quoted(VESQUIN_EXE) + " -f " + shell_quoted(image) + " -fov 1.3333333 -d " +
                                shell_quoted(catalogue) + " -update -log | head -n 1; echo \"code=${PIPESTATUS[0]}\"";
    const test::ProgramResult r = test::run_program("/bin/bash", {"-c", command});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("code=0\n"), std::string::npos) << r.out;
    EXPECT_NE(test::read_file(dir.file("field.ini")).find("PLTSOLVD=T"), std::string::npos);
    EXPECT_NE(test::read_file(dir.file("field.log")).find("Solution found"), std::string::npos);
    EXPECT_TRUE(test::read_file(image) != before);  // the header was updated

    const std::string native = shell_quoted(VESQUIN_EXE) + " --fits " + shell_quoted(image) + " --scale 8 -d " +
                               shell_quoted(catalogue) + " --json - | head -c 1; echo \" code=${PIPESTATUS[0]}\"";
    const test::ProgramResult n = test::run_program("/bin/bash", {"-c", native});
    EXPECT_EQ(n.out, "{ code=0\n");
}

// A DSS plate solution that puts the image somewhere else entirely.
std::vector<std::string> dss_cards() {
    std::vector<std::string> cards = {
        render::card("PLTRAH", "1"),       render::card("PLTRAM", "2"),     render::card("PLTRAS", "3.0"),
        render::card("PLTDECSN", "'-'"),   render::card("PLTDECD", "40"),   render::card("PLTDECM", "5"),
        render::card("PLTDECS", "6.0"),    render::card("CNPIX1", "100"),   render::card("CNPIX2", "200"),
        render::card("XPIXELSZ", "25.28"), render::card("YPIXELSZ", "25.28"), render::card("PLTSCALE", "67.2"),
        render::card("DSSSPLAT", "'test'")};
    for (int i = 1; i <= 6; ++i) cards.push_back(render::card("PPO" + std::to_string(i), i == 3 || i == 6 ? "50000.0" : "0.0"));
    const double amdx[] = {67.1, 0.01, -150.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    const double amdy[] = {67.1, -0.01, 150.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    for (int i = 1; i <= 13; ++i) {
        cards.push_back(render::card("AMDX" + std::to_string(i), std::to_string(amdx[i - 1])));
        cards.push_back(render::card("AMDY" + std::to_string(i), std::to_string(amdy[i - 1])));
    }
    return cards;
}

// The rendered image with cards added before its END card.
std::string with_cards(const std::string& fits, const std::vector<std::string>& extra) {
    std::vector<std::string> cards;
    std::size_t at = 0;
    for (; fits.compare(at, 8, "END     ") != 0; at += 80) cards.push_back(fits.substr(at, 80));
    cards.insert(cards.end(), extra.begin(), extra.end());
    const std::size_t data = (at / 2880 + 1) * 2880;
    return render::fits_header_from_cards(cards) + fits.substr(data);
}

TEST_F(EdgeMends, ADssPlateSolutionGivesWayToOurs) {
    render::write_bytes(image, with_cards(test::read_file(image), dss_cards()));
    const test::ProgramResult r = test::vesquin({"-f", image, "-fov", "1.3333333", "-d", catalogue, "-update", "-sip"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string wcs = test::read_file(dir.file("field.wcs"));
    for (const char* keyword : {"AMDX1", "AMDY13", "PLTRAH", "PPO3", "CNPIX1", "XPIXELSZ", "PLTSCALE", "DSSSPLAT"}) {
        EXPECT_EQ(wcs.find(keyword), std::string::npos) << keyword;
        EXPECT_EQ(test::read_file(image).find(keyword), std::string::npos) << keyword;
    }
    // astropy reads the updated image as it reads the .wcs file, and that is the truth.
    const char* const script =
        "import sys, warnings\n"
        "warnings.simplefilter('ignore')\n"
        "from astropy.io import fits\n"
        "from astropy.wcs import WCS\n"
        "a, b = (WCS(fits.getheader(p)).all_pix2world([[400.0, 300.0], [0, 0], [799, 599]], 0) for p in sys.argv[1:])\n"
        "print('%.3e %.6f %.6f' % (abs(a - b).max(), a[0][0], a[0][1]))\n";
    const test::ProgramResult astropy = test::python(script, {image, dir.file("field.wcs")});
    ASSERT_EQ(astropy.exit_code, 0) << astropy.err;
    double difference = 1, ra = 0, dec = 0;
    ASSERT_EQ(std::sscanf(astropy.out.c_str(), "%lf %lf %lf", &difference, &ra, &dec), 3) << astropy.out;
    EXPECT_EQ(difference, 0.0);
    double true_ra = 0, true_dec = 0;
    render::pixel_to_sky(pointing, 400.0, 300.0, true_ra, true_dec);
    EXPECT_NEAR(ra, true_ra, 8.0 / 3600.0);
    EXPECT_NEAR(dec, true_dec, 8.0 / 3600.0);
}

}  // namespace
}  // namespace vesquin
