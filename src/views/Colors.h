// Colours of the translation tables as Qt colours. Named system colours ("clBtnFace",
// "clWindow") follow the desktop's palette; the other "cl" names are the usual fixed colours.
#pragma once

#include "infra/Translate.h"

#include <QColor>
#include <string_view>

namespace korvant {

// A named colour, compared without regard to case; black for an unknown name.
QColor SystemColor(std::string_view name);
// Lets TranslateColor resolve named colours from the application's palette (main thread, once
// the QApplication exists).
void InstallSystemColors();
// A colour of the translation tables by key ("colorGraphBG", "colorListBG").
QColor ViewColor(std::string_view key);

} // namespace korvant
