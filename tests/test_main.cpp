// Every engine test program starts here (window tests start in gui_test_main.cpp).
#include "TestEnvironment.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const auto config = korvant::test::PrepareTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    korvant::test::RemoveTestEnvironment(config);
    return result;
}
