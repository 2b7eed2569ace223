// A test program that ends in each of the ways the verdict on a test program
// must see through: whole, stopped inside a test with exit code 0 (as a
// program that faults again while a fault unwinds can end under wine64), and
// failing after its summary was printed (as a leak report does).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace
{

const char *endingAsked = "whole";

void EndAfterSummary()
{
    std::_Exit(1);
}

TEST(VerdictProbe, EndsAsAsked)
{
    if (std::strcmp(endingAsked, "stops") == 0) {
        std::_Exit(0);
    }
    if (std::strcmp(endingAsked, "fails-late") == 0) {
        std::atexit(EndAfterSummary);
    }
    EXPECT_TRUE(std::strcmp(endingAsked, "whole") == 0 ||
                std::strcmp(endingAsked, "fails-late") == 0)
        << "unknown ending " << endingAsked;
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc > 1) {
        endingAsked = argv[1];
    }
    return RUN_ALL_TESTS();
}
