// The file list panel of the main window's right column: the button strip over the list, the
// list's pop-up menu with its enabling rules and commands, column sorting and layout, and the
// re-selection of the open entry, by its id, when the library re-sorts or regroups.
#pragma once

#include "library/FileItems.h"
#include "player/filelist/FileListColumns.h"
#include "player/filelist/FileListMenu.h"

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QUrl;

namespace korvant {

class IFileListOwner;
class TFileListModel;
class TFileListView;
class TFileManager;
struct TTrackInfo;

// The dialogs and desktop calls of the commands; tests replace them.
struct TFileListDialogs {
    // A save dialog over `filters`; the chosen path and the index of the chosen filter, or empty.
    std::function<std::string(const QString& caption, const QStringList& filters, const QString& proposed,
                              int& filterIndex)>
        SaveFile;
    // An open dialog over `filter` with entry `selected` preselected; the path or empty.
    std::function<std::string(const QString& caption, const QStringList& filters, int selected)> OpenFile;
    // A line of text asked for with a preset; nullopt on Cancel.
    std::function<std::optional<QString>(const QString& caption, const QString& preset)> AskText;
    // Opens a file or folder with the desktop's program for it.
    std::function<void(const QUrl& url)> OpenUrl;
    // Shows the file selected in the desktop's file manager; false when none answered.
    std::function<bool(const std::string& path)> ShowInFileManager;
};

class TFileListPanel : public QWidget {
    Q_OBJECT
public:
    explicit TFileListPanel(IFileListOwner& owner, QWidget* parent = nullptr);
    ~TFileListPanel() override;

    // The library shown; none empties the list. Called again after each refresh.
    void SetFileManager(TFileManager* manager);
    TFileManager* FileManager() const;

    // The manager's notification (on the main thread): row count, repaint, re-selection.
    void OnLibraryChanged(int code);
    // Captions of the menu, the strip's hints, the column captions, the list's font and colours.
    void ApplyLanguage();
    // The speed column's caption follows the units.
    void SetUseImperialUnits(bool imperial);
    // Distance and speed columns shown (the GPS profiles) or 1 pixel wide (video only).
    void SetTrackColumnsShown(bool shown);
    // Enables the menu items and the strip's buttons for the rows at hand.
    void UpdateMenuEnabling();

    void SelectAll();
    // Clears the selection and the focused row (the Stop button does so).
    void ClearSelection();
    // The entry opened last by selecting its row alone; it is selected again after library
    // changes. NoEntry while several rows or none are selected.
    TEntryId SelectedEntry() const { return selectedEntry_; }
    void SetSelectedEntry(TEntryId id) { selectedEntry_ = id; }
    // That entry's caption; empty when there is none.
    std::string SelectedCaption() const;
    // Selects one row alone and makes it the focused row, without opening it.
    void SelectRow(int row);

    TFileListView* ListView() const { return view_; }
    QWidget* ButtonStrip() const { return strip_; }
    QMenu* PopupMenu() const { return menu_; }
    // The menu item by its name ("N_FileList_Open"); null for no such item.
    QAction* Action(const QString& name) const;
    TFileListDialogs& Dialogs() { return dialogs_; }
    // The column widths that settings are compared with.
    const TColumnWidths& DesignWidths() const { return designWidths_; }
    // Stores the columns' widths and order (after a drag or resize of the user).
    void SaveColumns();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenu();
    void BuildStrip();
    void OnSelectionChanged();
    void OnSelectionSettled();
    void OnHeaderClicked(int column);
    void ShowMenu(const QPoint& globalPos);
    void RunItem(const QString& name);
    TFileListSelection CurrentSelection() const;
    std::vector<TFileItem> SelectedItems() const;

    // Commands (FileListCommands.cpp).
    void OpenFocused();
    void RemoveSelected();
    void DeleteSelectedFiles();
    void DeleteAllUnlocked();
    void SetSelectedLocked(bool locked);
    void UngroupSelected();
    void CopySelected();
    void SaveSelectedGroup();
    void GroupWithFocused();
    void ShowSelectedProperties();
    void ShowRelatedLogs();
    void ShowInExplorer();
    void ExportTrack();
    void OpenTrackInGoogleEarth();
    void AttachTrack();
    void MoveVideoPosition();
    // The track of the selection; nullopt (after telling the user) when it has at most one sample.
    std::optional<TTrackInfo> SelectionTrack();
    void ReportFailedPaths(const std::string& key, const std::vector<std::string>& paths);

    IFileListOwner& owner_;
    TFileListModel* model_;
    TFileListView* view_;
    QWidget* strip_ = nullptr;
    QMenu* menu_ = nullptr;
    std::map<QString, QAction*> actions_;
    TFileListDialogs dialogs_;
    TColumnWidths designWidths_;
    TEntryId selectedEntry_ = NoEntry;
    bool imperialUnits_ = false;
    bool quietSelection_ = false; // the panel itself selects: nothing is opened
    bool selectionPending_ = false;
    bool headerResizing_ = false;
};

} // namespace korvant
