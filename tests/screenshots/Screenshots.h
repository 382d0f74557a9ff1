// Pictures of the windows for people to look at: each module of this folder registers shots by
// name, and `make screenshots` writes every one as a PNG into build/screenshots/.
#pragma once

#include <QImage>
#include <functional>
#include <string>

namespace korvant::shots {

using TShot = std::function<QImage()>;

struct TShotRegistrar {
    TShotRegistrar(const char* name, TShot shot);
};

// The sample card made by the build (build/sample-card), for shots of the window at work.
std::string SampleCardFolder();

} // namespace korvant::shots

#define KORVANT_SHOT_CONCAT2(a, b) a##b
#define KORVANT_SHOT_CONCAT(a, b) KORVANT_SHOT_CONCAT2(a, b)
// KORVANT_SCREENSHOT("main-window") { ...; return widget.grab().toImage(); }
#define KORVANT_SCREENSHOT(name)                                                                             \
    static QImage KORVANT_SHOT_CONCAT(Shot_, __LINE__)();                                                    \
    static const ::korvant::shots::TShotRegistrar KORVANT_SHOT_CONCAT(shotRegistrar_, __LINE__)(             \
        name, &KORVANT_SHOT_CONCAT(Shot_, __LINE__));                                                        \
    static QImage KORVANT_SHOT_CONCAT(Shot_, __LINE__)()
