// Window test programs start here: the engine's test environment plus one QApplication on the
// offscreen platform, so widgets can be built, driven with QTest and painted without a screen.
#include "TestEnvironment.h"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const auto config = korvant::test::PrepareTestEnvironment();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    korvant::test::RemoveTestEnvironment(config);
    return result;
}
