// Colours of the translation tables as Qt colours. Named system colours ("clBtnFace",
// "clWindow") follow the desktop's palette; other "cl" names are the usual fixed colours.
#pragma once

#include "infra/UnitTranslate.h"

#include <QColor>

namespace korvant {

// Lets TranslateColor resolve named colours from the application's palette (main thread, once
// the QApplication exists).
void InstallSystemColorResolver();

QColor ToQColor(const TColor& color);
QColor TranslateQColor(std::string_view key);

} // namespace korvant
