// Window test programs start here: the engine's test environment plus one QApplication on the
// offscreen platform, so widgets can be built, driven with QTest and painted without a screen.
#include "TestEnvironment.h"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    const auto config = korvant::test::PrepareTestEnvironment();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The map pane's browser engine: no sandbox and no GPU on a test machine, and a shared
    // OpenGL context, which must be asked for before the application exists.
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 0);
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    korvant::test::RemoveTestEnvironment(config);
    return result;
}
