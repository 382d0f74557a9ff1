// The file list panel over a small card: locked, partly locked, broken and GPS entries, in
// English and Russian, and with its pop-up menu open.
#include "Screenshots.h"

#include "infra/MainThread.h"
#include "infra/Translate.h"
#include "library/FileManager.h"
#include "player/filelist/FileListOwner.h"
#include "player/filelist/FileListPanel.h"
#include "player/filelist/FileListView.h"
#include "player/test_file_list_card.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>

using namespace korvant;

namespace {

// Reports are dropped and every yes/no question is answered no, so no menu action the panel might
// trigger can go ahead.
class TSilentPrompt : public IUserPrompt {
public:
    void ShowError(const std::string&, const TResult&) override {}
    void ShowWarning(const std::string&, const TResult&) override {}
    bool AskYesNo(const std::string&, const TResult&) override { return false; }
};

// The panel gets the owner it needs, but every action does nothing. An opened row of −1 means no
// recording is open, so no row is drawn as playing.
class TShotOwner : public IFileListOwner {
public:
    IUserPrompt& UserPrompt() override { return prompt_; }
    void StopPlayback() override {}
    int OpenedRow() const override { return -1; }
    void OpenRecording(int, bool) override {}
    void ReloadRow(int) override {}
    void Relayout() override {}
    std::vector<const TMovingInfo*> OpenRecordingModels() const override { return {}; }
    void AddFiles() override {}
    void RefreshFileList() override {}
    void ClearFileList() override {}
    void CopyFiles(const TFileItem&) override {}
    void SaveWholeGroup(const std::vector<TFileItem>&) override {}
    void RepairRecording() override {}
    void GroupWith(int) override {}
    void ShowProperties(int) override {}
    void ShowRelatedLogs(const TArrayString&, const TArrayString&) override {}

private:
    TSilentPrompt prompt_;
};

// An id with no loaded language falls back to English.
int LanguageIndex(const std::string& id) {
    for (size_t i = 0; i < Languages().size(); ++i)
        if (Languages()[i].Id == id) return static_cast<int>(i);
    return EnglishLanguageIndex();
}

// The panel over the card in `language`, sorted by date, with the GPS run selected.
QImage FileListShot(const std::string& language, bool withMenu) {
    if (Languages().empty()) LoadLanguages();
    // The current language is saved and restored at the end, so later shots in the same run keep
    // the language they started with.
    const int previous = CurrentLanguageIndex();
    SetCurrentLanguage(LanguageIndex(language));
    test::TTempDir card("shot_file_list");
    test::MakeFileListCard(card.Path());
    TDirectMainThread mainThread;
    TFileManager manager(false, true, {}, mainThread);
    manager.AddPath(card.Path().string());
    manager.WaitIdle(false, 60000);
    // The sort column is set after WaitIdle, so the full list is in the manager when it is sorted.
    manager.SetSortColumn(2);
    TShotOwner owner;
    TFileListPanel panel(owner);
    panel.ApplyLanguage();
    // The panel is made taller when the menu is shown, so the menu drawn on it fits inside the
    // picture.
    panel.resize(withMenu ? 560 : 520, withMenu ? 600 : 150);
    panel.SetFileManager(&manager);
    panel.show();
    // Events are processed so the view lays out its rows before the rows are read and selected.
    QApplication::processEvents();
    // Every row whose first column starts with "clip_" gets selected, not just the first one.
    for (int row = 0; row < panel.ListView()->model()->rowCount(); ++row)
        if (panel.ListView()->model()->index(row, 0).data().toString().startsWith("clip_"))
            panel.SelectRow(row);
    panel.ListView()->setFocus();
    QApplication::processEvents();
    QImage image = panel.grab().toImage();
    if (withMenu) {
        // UpdateMenuEnabling runs before the popup, so the greyed items match the selection. The
        // menu is its own window and is missing from the panel's grab. It is grabbed separately
        // and drawn onto the panel's picture at the point where it was opened.
        const QPoint at(100, 70);
        panel.UpdateMenuEnabling();
        panel.PopupMenu()->popup(panel.mapToGlobal(at));
        QApplication::processEvents();
        const QImage menu = panel.PopupMenu()->grab().toImage();
        panel.PopupMenu()->hide();
        QPainter painter(&image);
        painter.drawImage(at, menu);
    }
    SetCurrentLanguage(previous);
    return image;
}

} // namespace

KORVANT_SCREENSHOT("file-list-en") {
    return FileListShot("en", false);
}
KORVANT_SCREENSHOT("file-list-ru") {
    return FileListShot("ru", false);
}
KORVANT_SCREENSHOT("file-list-menu-en") {
    return FileListShot("en", true);
}
KORVANT_SCREENSHOT("file-list-menu-ru") {
    return FileListShot("ru", true);
}
