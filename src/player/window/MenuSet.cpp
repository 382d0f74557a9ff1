/*
 * Expands the KORVANT_MAIN_MENU table into a static TMenuDef array and walks it once to create
 * QMenus and QActions. Each one is recorded in TMenuSet by name and, for table rows, by TMenuItem
 * index. A stack of open menus, cut to each row's depth, decides where every row goes. Radio items
 * join exclusive QActionGroups found by menu object name and group number. AddRadioItem sends
 * items added at run time through the same MakeItem path.
 */
#include "player/window/MenuSet.h"

#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <vector>

namespace korvant {

namespace {

using K = TMenuKind;

// The item comes last in the initializer so table rows may omit checked and group, which default
// to false and 0.
constexpr TMenuDef Row(TMenuItem item, int depth, const char* name, K kind, const char* shortcut,
                       bool checked = false, int group = 0) {
    return {depth, name, kind, shortcut, checked, group, item};
}

// __VA_OPT__ adds the comma only when a row gives checked or group. Separator and column-break
// rows keep the default Item, Count.
const TMenuDef Table[] = {
#define KORVANT_MENU_ROW(depth, name, kind, shortcut, ...) \
    Row(TMenuItem::name, depth, #name, K::kind, shortcut __VA_OPT__(, ) __VA_ARGS__),
#define KORVANT_MENU_SEPARATOR(depth) {depth, "-", K::Separator, ""},
#define KORVANT_MENU_COLUMN_BREAK(depth) {depth, "|", K::ColumnBreak, ""},
    KORVANT_MAIN_MENU(KORVANT_MENU_ROW, KORVANT_MENU_SEPARATOR, KORVANT_MENU_COLUMN_BREAK)
#undef KORVANT_MENU_ROW
#undef KORVANT_MENU_SEPARATOR
#undef KORVANT_MENU_COLUMN_BREAK
};

// The key joins the menu object name and the number, e.g. "N_Playback_Decoder#1" for the
// audio-decoder radios. The first lookup inserts a null entry through operator[], which is then
// replaced by a new group owned by `owner`.
QActionGroup* RadioGroup(QMenu& menu, QObject& owner, TMenuSet& set, int number) {
    const QString key = menu.objectName() + "#" + QString::number(number);
    QActionGroup*& group = set.Groups[key];
    if (group == nullptr) {
        group = new QActionGroup(&owner);
        group->setExclusive(true);
    }
    return group;
}

QAction* MakeItem(QMenu& menu, QWidget& owner, TMenuSet& set, const TMenuDef& def) {
    auto* action = new QAction(QString::fromLatin1(def.Name), &owner);
    action->setObjectName(def.Name);
    // An empty shortcut string means the action gets no shortcut.
    if (def.Shortcut[0] != '\0') {
        action->setShortcut(QKeySequence(QString::fromLatin1(def.Shortcut)));
        action->setShortcutContext(Qt::WindowShortcut);
    }
    if (def.Kind == K::Check || def.Kind == K::Radio) {
        action->setCheckable(true);
        action->setChecked(def.Checked);
    }
    if (def.Kind == K::Radio) RadioGroup(menu, owner, set, def.Group)->addAction(action);
    // Menu shortcuts must fire while the menus are closed: the window holds the actions.
    owner.addAction(action);
    menu.addAction(action);
    set.Actions.insert(def.Name, action);
    // Items with Item == Count (those added at run time) can be reached only by name.
    if (def.Item != TMenuItem::Count) set.ById[static_cast<size_t>(def.Item)] = action;
    return action;
}

} // namespace

std::span<const TMenuDef> MainMenuTable() {
    return Table;
}

void BuildMainMenu(QMenuBar& bar, QWidget& owner, TMenuSet& set) {
    std::vector<QMenu*> parents;
    for (const TMenuDef& def : Table) {
        // Cutting the stack to the row's depth drops menus deeper than this row. After
        // N_View_Profile_GPS_G the stack is [View, Profile]; N_View_FileList at depth 1 cuts it to
        // [View]. A depth-0 row empties it, so its parent is null, which only the SubMenu case
        // handles; every other kind needs depth 1 or more under an earlier SubMenu.
        parents.resize(def.Depth);
        QMenu* parent = parents.empty() ? nullptr : parents.back();
        switch (def.Kind) {
        case K::SubMenu: {
            QMenu* menu = parent != nullptr ? parent->addMenu(def.Name) : bar.addMenu(def.Name);
            menu->setObjectName(def.Name);
            menu->menuAction()->setObjectName(def.Name);
            set.Menus.insert(def.Name, menu);
            set.Actions.insert(def.Name, menu->menuAction());
            // Sub-menu rows always come from ITEM, so their Item is a real enum value and a valid
            // index.
            set.ById[static_cast<size_t>(def.Item)] = menu->menuAction();
            set.MenusById[static_cast<size_t>(def.Item)] = menu;
            parents.push_back(menu);
            break;
        }
        case K::Separator:
            parent->addSeparator();
            break;
        case K::ColumnBreak:
            // Qt lays long menus out in columns itself; a separator keeps the two groups apart.
            parent->addSeparator();
            break;
        default:
            MakeItem(*parent, owner, set, def);
            break;
        }
    }
}

QAction* AddRadioItem(QMenu& menu, QWidget& owner, TMenuSet& set, const QString& name,
                      const QString& caption) {
    const QByteArray latin = name.toLatin1();
    // def.Name points into `latin`, which lives until this function returns and so covers the
    // MakeItem call. Group 0 places the item in the menu's group-0 radio group, the one its table
    // radios use. Item stays Count, so only the name finds it.
    const TMenuDef def{1, latin.constData(), K::Radio, ""};
    QAction* action = MakeItem(menu, owner, set, def);
    action->setText(caption);
    return action;
}

} // namespace korvant
