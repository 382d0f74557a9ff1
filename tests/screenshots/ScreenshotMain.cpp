// korvant-screenshots OUTPUT_DIR [NAME...]: renders every registered shot (or the named ones)
// on the offscreen platform and saves them as OUTPUT_DIR/NAME.png.
#include "Screenshots.h"

#include "../TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <cstdlib>
#include <iostream>
#include <map>

namespace korvant::shots {

namespace {
// The map is a function-local static, so it is built on first use. This lets registrars in other
// files fill it during static initialisation, in any order. Shots then run in name order.
std::map<std::string, TShot>& Registry() {
    static std::map<std::string, TShot> shots;
    return shots;
}
} // namespace

// A second registration under the same name replaces the first.
TShotRegistrar::TShotRegistrar(const char* name, TShot shot) {
    Registry()[name] = std::move(shot);
}

std::string SampleCardFolder() {
    // Without KORVANT_BUILD the folder is taken relative to the current directory.
    const char* build = std::getenv("KORVANT_BUILD");
    return std::string(build != nullptr ? build : ".") + "/sample-card";
}

} // namespace korvant::shots

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: korvant-screenshots OUTPUT_DIR [NAME...]\n";
        return 2;
    }
    // setenv with overwrite 0 keeps any platform or browser flags the caller already set.
    const auto config = korvant::test::PrepareTestEnvironment();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The map pane's browser engine, as in the window tests.
    ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu", 0);
    // Qt requires this attribute to be set before the application object exists, for the browser
    // engine used by the map.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    const QString output = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(output);
    int failed = 0;
    for (const auto& [name, shot] : korvant::shots::Registry()) {
        // With no names given, every shot is wanted; otherwise only shots matching a listed name
        // run. Names with no registered shot are ignored without a message.
        bool wanted = argc == 2;
        for (int i = 2; i < argc; ++i)
            wanted = wanted || name == argv[i];
        if (!wanted) continue;
        const QImage image = shot();
        const QString path = output + "/" + QString::fromStdString(name) + ".png";
        // A null image and a failed save both count as failures. The program still renders the
        // rest of the shots, then exits 1.
        if (image.isNull() || !image.save(path)) {
            std::cerr << "screenshot " << name << " failed\n";
            ++failed;
            continue;
        }
        std::cout << path.toStdString() << "\n";
    }
    korvant::test::RemoveTestEnvironment(config);
    return failed == 0 ? 0 : 1;
}
