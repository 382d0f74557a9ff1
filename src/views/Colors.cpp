/*
 * Turns colour names into QColor values. A name is lowercased and looked up first among palette
 * roles, read from the Active group of the application palette, then among fixed RGB values; any
 * other name gives black. InstallSystemColors hands this lookup to the translation layer as plain
 * 24-bit RGB. ViewColor turns a translated colour key into a QColor and sends system colours
 * through the same lookup.
 */
#include "views/Colors.h"

#include <QApplication>
#include <QPalette>
#include <cctype>
#include <string>

namespace korvant {

QColor SystemColor(std::string_view name) {
    struct TRole {
        std::string_view Name;
        QPalette::ColorRole Role;
    };
    static constexpr TRole roles[] = {
        {"clbtnface", QPalette::Button},
        {"clbtnhighlight", QPalette::Light},
        {"clbtnshadow", QPalette::Mid},
        {"clbtntext", QPalette::ButtonText},
        {"clhighlight", QPalette::Highlight},
        {"clhighlighttext", QPalette::HighlightedText},
        {"clwindow", QPalette::Base},
        {"clwindowtext", QPalette::Text},
        {"cl3dlight", QPalette::Midlight},
        {"cl3ddkshadow", QPalette::Shadow},
        {"clinfobk", QPalette::ToolTipBase},
        {"clinfotext", QPalette::ToolTipText},
        {"clgraytext", QPalette::PlaceholderText},
        {"clmenu", QPalette::Window},
        {"clmenutext", QPalette::WindowText},
        {"clappworkspace", QPalette::Dark},
    };
    struct TFixed {
        std::string_view Name;
        QRgb Rgb;
    };
    static constexpr TFixed fixed[] = {
        {"clblack", 0x000000},      {"clmaroon", 0x800000},  {"clgreen", 0x008000}, {"clolive", 0x808000},
        {"clnavy", 0x000080},       {"clpurple", 0x800080},  {"clteal", 0x008080},  {"clgray", 0x808080},
        {"clsilver", 0xC0C0C0},     {"clred", 0xFF0000},     {"cllime", 0x00FF00},  {"clyellow", 0xFFFF00},
        {"clblue", 0x0000FF},       {"clfuchsia", 0xFF00FF}, {"claqua", 0x00FFFF},  {"clwhite", 0xFFFFFF},
        {"clmoneygreen", 0xC0DCC0}, {"clskyblue", 0xA6CAF0}, {"clcream", 0xFFFBF0}, {"clmedgray", 0xA0A0A4},
        {"clltgray", 0xC0C0C0},     {"cldkgray", 0x808080},
    };
    // Going through unsigned char keeps std::tolower defined for bytes above 127; "clBtnFace"
    // becomes "clbtnface" and matches the first role.
    std::string lower(name);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const QPalette palette = QApplication::palette();
    // Roles are searched before fixed colours, so a name found in both tables would take the
    // palette colour.
    for (const auto& named : roles) {
        if (named.Name == lower) return palette.color(QPalette::Active, named.Role);
    }
    for (const auto& named : fixed) {
        if (named.Name == lower) return QColor(named.Rgb);
    }
    return Qt::black;
}

void InstallSystemColors() {
    SetSystemColorResolver(
        [](std::string_view name) -> std::optional<uint32_t> { return SystemColor(name).rgb() & 0xFFFFFF; });
}

QColor ViewColor(std::string_view key) {
    const TColor colour = TranslateColor(key);
    if (colour.IsSystem()) return SystemColor(colour.SystemName);
    return QColor(colour.Red(), colour.Green(), colour.Blue());
}

} // namespace korvant
