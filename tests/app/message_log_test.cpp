/*
 * Checks MessageLog, which appends each message to its text, either built from a printf-style
 * format with arguments or taken as plain text. It also prints the message to standard output, but
 * only when echo is set. A single message is kept to at most 511 characters, and a cut message
 * that ended in a line feed still ends in one.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/message_log.h"

namespace vesquin {
namespace {

TEST(MessageLog, CollectsFormattedMessagesInOrder) {
    MessageLog log;
    log.message("Binning %dx%d: %zu stars detected\n", 2, 2, static_cast<std::size_t>(42));
    log.message_text("Not enough stars\n");
    // An empty formatted message adds nothing, so the text holds exactly the two lines before it.
    log.message("%s", "");
    EXPECT_EQ(log.text, "Binning 2x2: 42 stars detected\nNot enough stars\n");
}

TEST(MessageLog, CutsAt511CharactersKeepingTheFinalLineFeed) {
    struct Case {
        std::size_t length;  // characters before the optional line feed
        bool line_feed;
        std::string expected_tail;
        std::size_t expected_size;
    };
    const Case cases[] = {
        {510, true, "x\n", 511},   // fits exactly
        {511, true, "x\n", 511},   // one over: the last x gives way to the line feed
        {2000, true, "x\n", 511},
        {511, false, "x", 511},
        {600, false, "x", 511},
    };
    for (const Case& c : cases) {
        std::string text(c.length, 'x');
        if (c.line_feed) text += '\n';
        // Both entry points must cut the same way. For example, 2000 x's plus a line feed become
        // 510 x's then the line feed, 511 characters in all.
        for (bool formatted : {true, false}) {
            MessageLog log;
            if (formatted) log.message("%s", text.c_str());
            else log.message_text(text);
            ASSERT_EQ(log.text.size(), c.expected_size) << c.length << (formatted ? " formatted" : " text");
            EXPECT_EQ(log.text.substr(log.text.size() - c.expected_tail.size()), c.expected_tail);
        }
    }
}

TEST(MessageLog, NativeRunPrintsNothing) {
    MessageLog log;  // echo is off by default
    testing::internal::CaptureStdout();
    log.message("Error reading image: %s\n", "x.fits: truncated data");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Echo applies only from here on: the earlier message is not printed afterwards, but the text
    // holds both.
    log.echo = true;
    testing::internal::CaptureStdout();
    log.message("Image: %s, %dx%d\n", "m31.fits", 640, 480);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Image: m31.fits, 640x480\n");
    EXPECT_EQ(log.text, "Error reading image: x.fits: truncated data\nImage: m31.fits, 640x480\n");
}

}  // namespace
}  // namespace vesquin
