// Killing the process at any moment of an in-place update leaves the old image or the
// new one under the name, byte for byte, never a damaged one.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "fits/header_cards.h"
#include "fits/header_update.h"
#include "platform/process.h"
#include "tests/fits/fits_files.h"
#include "tools/render/fits_writer.h"
#include "tests/support/temp_dir.h"

namespace vesquin {
namespace {

// A 4096 x 6144 16-bit image, 48 MiB of data, filled with a fixed pseudo-random pattern.
std::string large_image(FitsHeader& cards, std::size_t& header_size) {
    render::FitsLayout layout;
    layout.bitpix = 16;
    layout.axes = {4096, 6144};
    layout.extra_cards.push_back(render::card("CRVAL1", "10.0"));
    std::string header = render::fits_header_bytes(layout);
    cards = test::cards_of(header);
    header_size = header.size();
    std::string bytes = header;
    std::size_t data_size = 4096u * 6144u * 2u;
    bytes.resize(header_size + data_size);
    std::uint64_t state = 88172645463325252ULL;
    for (std::size_t i = header_size; i < bytes.size(); i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        for (int k = 0; k < 8; ++k) bytes[i + static_cast<std::size_t>(k)] = static_cast<char>(state >> (8 * k));
    }
    return bytes;
}

FitsHeader new_cards(const FitsHeader& old_cards) {
    FitsHeader cards;
    for (const auto& c : old_cards)
        if (card_keyword(c) != "CRVAL1") cards.push_back(c);
    // Enough cards to need a second header block, so that every data byte moves.
    for (int i = 0; i < 40; ++i) cards.push_back(format_card("KEY" + std::to_string(i), format_number(i), ""));
    return cards;
}

pid_t start_update(const std::string& path, const FitsHeader& old_cards, const FitsHeader& cards) {
    pid_t child = ::fork();
    if (child == 0) {
        try {
            update_fits_header(path, old_cards, cards);
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    return child;
}

TEST(HeaderUpdateKill, OldOrNewImageAtAnyKillTime) {
    test::TempDir dir;
    const std::string path = dir.file("large.fits");
    FitsHeader old_cards;
    std::size_t header_size = 0;
    const std::string old_bytes = large_image(old_cards, header_size);
    const FitsHeader cards = new_cards(old_cards);
    std::string new_header;
    for (const auto& c : cards) new_header += c;
    new_header += "END" + std::string(77, ' ');
    new_header.resize((new_header.size() + 2879) / 2880 * 2880, ' ');
    const std::uint64_t old_sum = test::checksum(old_bytes);
    const std::uint64_t new_sum = test::checksum(new_header + old_bytes.substr(header_size));

    // One complete update sets the span of kill times.
    ASSERT_TRUE(render::write_bytes(path, old_bytes));
    double start = now_seconds();
    pid_t child = start_update(path, old_cards, cards);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const double span = now_seconds() - start;
    ASSERT_EQ(test::file_checksum(path), new_sum);

    std::mt19937 random(20261216);
    std::uniform_real_distribution<double> delay(0.0, 2.5 * span);
    int kept_old = 0, got_new = 0;
    const double deadline = now_seconds() + 15.0;  // bounds the test's time on slow machines
    for (int round = 0; round < 20 && now_seconds() < deadline; ++round) {
        ASSERT_TRUE(render::write_bytes(path, old_bytes));
        double wait = delay(random);
        child = start_update(path, old_cards, cards);
        std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        ::kill(child, SIGKILL);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        std::uint64_t sum = test::file_checksum(path);
        ASSERT_TRUE(sum == old_sum || sum == new_sum) << "damaged image after a kill at " << wait << " s";
        (sum == old_sum ? kept_old : got_new) += 1;
        // A killed update may leave its own temporary file, under its own process id, never
        // the image's name.
        for (const auto& name : test::folder_names(dir.path)) {
            if (name == "large.fits") continue;
            EXPECT_EQ(name, "large.fits." + std::to_string(child) + ".tmp");
            remove_file(dir.file(name));
        }
    }
    std::printf("kill rounds: %d kept the old image, %d had the new one (update %.2f s)\n", kept_old, got_new, span);
    EXPECT_GT(kept_old + got_new, 3);
}

}  // namespace
}  // namespace vesquin
