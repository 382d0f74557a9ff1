/*
 * Stores the checked state of menu items in settings only while it differs from the design state.
 * CollectDefaults must run on freshly built menus before any Restore-driven save or Toggle,
 * because SaveOne compares against the set it records. Restore then applies the stored values, and
 * Toggle and SetChecked change items and save them. ForEachCheckable walks sub-menus recursively
 * and visits only named checkable actions.
 */
#include "player/window/MenuState.h"

#include "infra/Reg.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <functional>

namespace korvant {

namespace {

void ForEachCheckable(const QList<QMenu*>& menus, const std::function<void(QAction&)>& fn) {
    for (QMenu* menu : menus) {
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            if (action->menu() != nullptr) {
                ForEachCheckable({action->menu()}, fn);
            } else if (action->isCheckable() && !action->objectName().isEmpty()) {
                fn(*action);
            }
        }
    }
}

} // namespace

void TMenuState::CollectDefaults(const QList<QMenu*>& menus) {
    defaultChecked_.clear();
    ForEachCheckable(menus, [this](QAction& action) {
        if (action.isChecked()) defaultChecked_.insert(action.objectName());
    });
}

void TMenuState::Restore(const QList<QMenu*>& menus) {
    // A group's stored choice is applied after the unchecked ones, so the exclusive group never
    // ends up empty because of the order of its items.
    QList<QAction*> checkedLast;
    ForEachCheckable(menus, [&checkedLast](QAction& action) {
        // When no setting exists, the item's current checked state is kept.
        const bool value = ReadSettingBool(action.objectName().toStdString(), action.isChecked());
        if (value) {
            checkedLast.append(&action);
        } else if (action.actionGroup() == nullptr || !action.actionGroup()->isExclusive()) {
            action.setChecked(false);
        } else if (action.isChecked()) {
            // Unchecking one exclusive item needs another to take its place: done below.
            action.actionGroup()->setExclusive(false);
            action.setChecked(false);
            action.actionGroup()->setExclusive(true);
        }
    });
    // Applied after the walk. If two members of one group are both stored as true, the one visited
    // later stays checked.
    for (QAction* action : checkedLast)
        action->setChecked(true);
}

void TMenuState::Toggle(QAction& item) const {
    // A radio in an exclusive group is always checked, so clicking the current choice leaves it
    // chosen.
    if (item.actionGroup() != nullptr && item.actionGroup()->isExclusive()) {
        item.setChecked(true);
    } else {
        item.setChecked(!item.isChecked());
    }
    Save(item);
}

void TMenuState::SetChecked(QAction& item, bool value) const {
    if (item.isChecked() == value) return;
    item.setChecked(value);
    Save(item);
}

void TMenuState::Save(const QAction& item) const {
    if (item.actionGroup() != nullptr) {
        // Saving every member clears the previous choice. With design default Fast and the user
        // picking Slow, Slow is written true, Fast written false, and Norm's setting is deleted.
        for (const QAction* member : item.actionGroup()->actions())
            SaveOne(*member);
    } else {
        SaveOne(item);
    }
}

void TMenuState::SaveOne(const QAction& item) const {
    const std::string name = item.objectName().toStdString();
    // A state equal to the design state removes the setting instead of writing it.
    if (item.isChecked() == defaultChecked_.contains(item.objectName())) {
        DeleteSetting(name);
    } else {
        WriteSettingBool(name, item.isChecked());
    }
}

} // namespace korvant
