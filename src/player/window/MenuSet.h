// The main menu as one table: item names (object names and translation keys), shortcuts, check
// and radio kinds with their design states. The window builds its QMenus and shared QActions from
// it; the pop-up menus reuse the same QAction objects, so mirrors are always in step.
#pragma once

#include "player/window/MenuItem.h"

#include <QHash>
#include <QString>
#include <array>
#include <span>

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QObject;
class QWidget;

namespace korvant {

enum class TMenuKind { Command, Check, Radio, SubMenu, Separator, ColumnBreak };

struct TMenuDef {
    int Depth;        // 0 = a top-level menu of the bar
    const char* Name; // object name and translation key
    TMenuKind Kind;
    const char* Shortcut; // QKeySequence text, empty for none
    bool Checked = false; // design state
    int Group = 0;        // radio items of one sub-menu with the same number form one group
    TMenuItem Item = TMenuItem::Count; // none for separators and items added at run time
};

std::span<const TMenuDef> MainMenuTable();

// The built menus: every item by name.
struct TMenuSet {
    QHash<QString, QAction*> Actions;     // items and the actions of sub-menus
    QHash<QString, QMenu*> Menus;         // sub-menus and top-level menus
    QHash<QString, QActionGroup*> Groups; // "menu name#group number"
    std::array<QAction*, MenuItemCount> ById{};
    std::array<QMenu*, MenuItemCount> MenusById{};
    QAction* Action(TMenuItem item) const { return ById[static_cast<size_t>(item)]; }
    QMenu* Menu(TMenuItem item) const { return MenusById[static_cast<size_t>(item)]; }
    // Items by name: those added at run time (languages, time zones) and names made from parts.
    QAction* Action(const QString& name) const { return Actions.value(name); }
    QMenu* Menu(const QString& name) const { return Menus.value(name); }
};

// Builds the table into the bar; actions are parented to `owner` (the window) so their shortcuts
// work while the menus are closed. Radio items of one sub-menu form one exclusive group, split
// by separators.
void BuildMainMenu(QMenuBar& bar, QWidget& owner, TMenuSet& set);

// A radio item under `menu` in the group of the radio items already there (language, time zone).
QAction* AddRadioItem(QMenu& menu, QWidget& owner, TMenuSet& set, const QString& name,
                      const QString& caption);

} // namespace korvant
