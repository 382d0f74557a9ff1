/*
 * Turns colour names into RGB values for the translation layer and turns its colours into QColor.
 * A name in the fixed table always gives the same value. A name in the role table is read from the
 * application's current palette each time it is resolved, so it follows the desktop theme. Any
 * other name gives no value. InstallSystemColorResolver hands this lookup to
 * SetSystemColorResolver, and the palette it reads needs the QApplication to exist.
 */
#include "views/UnitColors.h"

#include <QApplication>
#include <QPalette>
#include <map>
#include <string>

namespace korvant {

namespace {

// Fixed names are tried before palette roles, and a name in neither table gives std::nullopt; the
// std::less<> comparator lets a string_view key be found without building a std::string.
std::optional<uint32_t> ResolveSystemColor(std::string_view name) {
    static const std::map<std::string, uint32_t, std::less<>> fixed = {
        {"clBlack", 0x000000},      {"clMaroon", 0x800000},  {"clGreen", 0x008000}, {"clOlive", 0x808000},
        {"clNavy", 0x000080},       {"clPurple", 0x800080},  {"clTeal", 0x008080},  {"clGray", 0x808080},
        {"clSilver", 0xC0C0C0},     {"clRed", 0xFF0000},     {"clLime", 0x00FF00},  {"clYellow", 0xFFFF00},
        {"clBlue", 0x0000FF},       {"clFuchsia", 0xFF00FF}, {"clAqua", 0x00FFFF},  {"clWhite", 0xFFFFFF},
        {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xA6CAF0}, {"clCream", 0xFFFBF0}, {"clMedGray", 0xA0A0A4},
        {"clLtGray", 0xC0C0C0},     {"clDkGray", 0x808080},
    };
    if (const auto found = fixed.find(name); found != fixed.end()) return found->second;
    static const std::map<std::string, QPalette::ColorRole, std::less<>> roles = {
        {"clBtnFace", QPalette::Button},
        {"clWindow", QPalette::Base},
        {"clWindowText", QPalette::Text},
        {"clBtnText", QPalette::ButtonText},
        {"clHighlight", QPalette::Highlight},
        {"clHighlightText", QPalette::HighlightedText},
        {"clBtnShadow", QPalette::Mid},
        {"clBtnHighlight", QPalette::Light},
        {"cl3DDkShadow", QPalette::Shadow},
        {"cl3DLight", QPalette::Midlight},
        {"clInfoBk", QPalette::ToolTipBase},
        {"clInfoText", QPalette::ToolTipText},
        {"clGrayText", QPalette::PlaceholderText},
        {"clMenu", QPalette::Window},
        {"clMenuText", QPalette::WindowText},
        {"clAppWorkSpace", QPalette::Dark},
    };
    const auto role = roles.find(name);
    if (role == roles.end()) return std::nullopt;
    // The palette is read on every call rather than cached, so a theme change shows at the next
    // lookup.
    const QColor color = QApplication::palette().color(role->second);
    // rgb() carries alpha in its top byte; the mask keeps only the low 24 bits, the same form as
    // the fixed table.
    return static_cast<uint32_t>(color.rgb() & 0xFFFFFF);
}

} // namespace

void InstallSystemColorResolver() {
    SetSystemColorResolver(&ResolveSystemColor);
}

// Only the three channels are passed, so the result is always fully opaque.
QColor ToQColor(const TColor& color) {
    return QColor(color.Red(), color.Green(), color.Blue());
}

QColor TranslateQColor(std::string_view key) {
    return ToQColor(TranslateColor(key));
}

} // namespace korvant
