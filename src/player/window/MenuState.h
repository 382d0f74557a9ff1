// The checked state of every main-menu item is a setting named after the item: "true" or
// "false" while it differs from the design state, no setting at all while it equals it. A radio
// item is saved with its whole group, so a group never holds two stored choices.
#pragma once

#include <QSet>
#include <QString>

class QAction;
class QMenu;

namespace korvant {

class TMenuState {
public:
    // Remembers the design state of the checkable items under the menus (recursively).
    void CollectDefaults(const QList<QMenu*>& menus);
    bool IsDefaultChecked(const QString& name) const { return defaultChecked_.contains(name); }

    // Sets every checkable item under the menus to its stored value, its current state by default.
    static void Restore(const QList<QMenu*>& menus);

    // A radio item becomes checked, another item flips; then it is saved.
    void Toggle(QAction& item) const;
    // Only when the value changes; then saved.
    void SetChecked(QAction& item, bool value) const;
    void Save(const QAction& item) const;

private:
    void SaveOne(const QAction& item) const;

    QSet<QString> defaultChecked_;
};

} // namespace korvant
