/*
 * Builds the file list panel: a strip of tool buttons above a table view, sharing one set of
 * QActions with the pop-up menu, with commands routed to the file manager or the owning window.
 * BuildMenu creates the actions from FileListMenuItems and BuildStrip reuses them, so the menu
 * must be built first. A selection change made by the user is coalesced through a zero-delay timer
 * and then opens the recording or stops playback through the owner. Changes the panel makes itself
 * are marked by TQuietSelection, so they open nothing. selectedEntry_ remembers the opened entry
 * by id, which lets OnLibraryChanged find its row again after sorting or rescans.
 */
#include "player/filelist/FileListPanel.h"

#include "infra/Reg.h"
#include "infra/Translate.h"
#include "library/FileManager.h"
#include "player/filelist/FileListDesktop.h"
#include "player/filelist/FileListModel.h"
#include "player/filelist/FileListOwner.h"
#include "player/filelist/FileListView.h"
#include "views/Pictures.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace korvant {

namespace {

// Height of the button strip; buttons are squares of this size and separators are 4 pixels
// shorter.
constexpr int StripHeight = 20;

QString Text(std::string_view key) {
    return QString::fromStdString(Translate(key));
}

// Pictures of the strip's buttons while the program's own are missing.
QIcon StandardIcon(const QString& name, const QStyle& style) {
    // Built once. A name missing from the map gives a null icon, so its button shows no picture.
    static const std::map<QString, QStyle::StandardPixmap> icons = {
        {"N_FileList_Open", QStyle::SP_MediaPlay},
        {"N_FileList_Add", QStyle::SP_DialogOpenButton},
        {"N_FileList_Del", QStyle::SP_DialogDiscardButton},
        {"N_FileList_Refresh", QStyle::SP_BrowserReload},
        {"N_FileList_Clear", QStyle::SP_DialogResetButton},
        {"N_FileList_Copy", QStyle::SP_DriveHDIcon},
        {"N_FileList_DelDisk", QStyle::SP_TrashIcon},
        {"N_FileList_Save", QStyle::SP_DialogSaveButton},
        {"N_FileList_Repair", QStyle::SP_MessageBoxWarning},
        {"N_FileList_SetLock", QStyle::SP_DialogYesButton},
        {"N_FileList_UnsetLock", QStyle::SP_DialogNoButton},
        {"N_FileList_Group_With", QStyle::SP_FileDialogListView},
        {"N_FileList_Ungroup", QStyle::SP_FileDialogDetailedView},
        {"N_FileList_Group_Auto", QStyle::SP_FileDialogContentsView},
        {"N_FileList_Ungroup_All", QStyle::SP_FileDialogInfoView},
        {"N_FileList_Track_Google", QStyle::SP_DesktopIcon},
        {"N_FileList_Track_Export", QStyle::SP_ArrowRight},
        {"N_FileList_Track_Set", QStyle::SP_ArrowLeft},
        {"N_FileList_Track_Move", QStyle::SP_ArrowUp},
        {"N_FileList_ShowExplorer", QStyle::SP_DirOpenIcon},
        {"N_FileList_Property", QStyle::SP_FileDialogInfoView},
    };
    const auto found = icons.find(name);
    return found != icons.end() ? style.standardIcon(found->second) : QIcon();
}

// The picture of a menu item; two items share the main menu's pictures.
// Marks selection changes made by the panel itself, which open nothing; nests.
class TQuietSelection {
public:
    // Saves the flag's previous value and restores it in the destructor, so a nested guard does
    // not end the outer guard's mark early.
    explicit TQuietSelection(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
    ~TQuietSelection() { flag_ = before_; }
    // Not copyable, since a copy would restore the flag a second time.
    TQuietSelection(const TQuietSelection&) = delete;
    TQuietSelection& operator=(const TQuietSelection&) = delete;

private:
    bool& flag_;
    bool before_;
};

// Most items use a picture named after the action; these two use differently named files.
QString PictureName(const QString& name) {
    if (name == "N_FileList_Save") return "N_File_Save_Video.bmp";
    if (name == "N_FileList_Repair") return "N_File_Repair_Video.bmp";
    return name + ".bmp";
}

} // namespace

// designWidths_ starts from the creation widths. ApplyLanguage below widens them to fit the
// captions before the saved layout is restored.
TFileListPanel::TFileListPanel(IFileListOwner& owner, QWidget* parent)
    : QWidget(parent), owner_(owner), model_(new TFileListModel(this)),
      view_(new TFileListView(model_, this)), dialogs_(DesktopFileListDialogs(this)),
      designWidths_(FileListCreationWidths()) {
    setObjectName("PanelFileList");
    // The menu comes before the strip because the strip's buttons take the actions the menu
    // creates.
    BuildMenu();
    BuildStrip();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(strip_);
    layout->addWidget(view_, 1);

    QHeaderView* header = view_->horizontalHeader();
    connect(header, &QHeaderView::sectionClicked, this, &TFileListPanel::OnHeaderClicked);
    // A moved column is saved at once. A resize only sets headerResizing_ and is saved on mouse
    // release by eventFilter, so dragging does not write settings for every pixel.
    connect(header, &QHeaderView::sectionMoved, this, [this] { SaveColumns(); });
    connect(header, &QHeaderView::sectionResized, this, [this] { headerResizing_ = true; });
    header->viewport()->installEventFilter(this);
    connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TFileListPanel::OnSelectionChanged);
    // Repaints so the marking of the focused row follows the current index.
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { view_->viewport()->update(); });
    // An activated row is opened and played at once, whereas a plain selection opens it paused.
    connect(view_, &TFileListView::RowActivated, this, [this](int row) { owner_.OpenRecording(row, true); });
    connect(view_, &TFileListView::MenuRequested, this, &TFileListPanel::ShowMenu);
    ApplyLanguage();
    // After the captions: the design widths fit them first.
    RestoreColumnLayout(*header, designWidths_);
    // No manager is set yet, so the row count is 0 and only the four list-wide items end up
    // enabled.
    UpdateMenuEnabling();
}

TFileListPanel::~TFileListPanel() = default;

void TFileListPanel::BuildMenu() {
    menu_ = new QMenu(this);
    menu_->setObjectName("PopupMenuListView");
    for (const TFileListMenuItem& item : FileListMenuItems()) {
        // A separator carries an empty name.
        if (*item.Name == '\0') {
            menu_->addSeparator();
            continue;
        }
        const QString name = QString::fromLatin1(item.Name);
        auto* action = new QAction(this);
        action->setObjectName(name);
        // An empty shortcut text gives an empty key sequence, so the action gets no key.
        action->setShortcut(QKeySequence(QString::fromLatin1(item.Shortcut)));
        // The list runs its keys itself while it has the focus (see TFileListView), so they never
        // compete with the main menu's keys.
        action->setShortcutContext(Qt::WidgetShortcut);
        action->setVisible(!item.Hidden);
        QIcon icon = LoadPictureIcon(PictureName(name));
        // When the picture file is missing, the style's standard icon is used instead.
        if (icon.isNull()) icon = StandardIcon(name, *style());
        action->setIcon(icon);
        // The name is captured by value, so each action runs its own item.
        connect(action, &QAction::triggered, this, [this, name] { RunItem(name); });
        menu_->addAction(action);
        actions_[name] = action;
    }
    // Shows Open as the menu's default entry.
    menu_->setDefaultAction(actions_["N_FileList_Open"]);
    // Enabling is recomputed just before each pop-up, so it matches the selection at that moment.
    connect(menu_, &QMenu::aboutToShow, this, &TFileListPanel::UpdateMenuEnabling);
    std::vector<QAction*> keyed;
    // Only actions with a key are handed to the view, which runs them while it has the focus.
    for (const auto& [name, action] : actions_)
        if (!action->shortcut().isEmpty()) keyed.push_back(action);
    view_->SetKeyActions(std::move(keyed));
}

void TFileListPanel::BuildStrip() {
    strip_ = new QWidget(this);
    strip_->setObjectName("PanelFileListMenu");
    strip_->setFixedHeight(StripHeight);
    auto* layout = new QHBoxLayout(strip_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bool firstSeparator = true;
    for (const TFileListMenuItem& item : FileListMenuItems()) {
        if (*item.Name == '\0') {
            // The first separator, after Open, is dropped because Open has no button on the strip.
            if (firstSeparator) {
                firstSeparator = false;
                continue;
            }
            auto* bevel = new QFrame(strip_);
            bevel->setFrameShape(QFrame::VLine);
            bevel->setFrameShadow(QFrame::Sunken);
            bevel->setFixedSize(2, StripHeight - 4);
            layout->addWidget(bevel, 0, Qt::AlignVCenter);
            layout->addSpacing(2);
            continue;
        }
        const QString name = QString::fromLatin1(item.Name);
        // Open and delete-all-unlocked appear only in the menu.
        if (name == "N_FileList_Open" || name == "N_FileList_DelDiskAll") continue;
        auto* button = new QToolButton(strip_);
        button->setObjectName("Button_" + name);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedSize(StripHeight, StripHeight);
        button->setIconSize(QSize(16, 16));
        // The button takes its icon, tooltip, enabled state and trigger from the action.
        button->setDefaultAction(actions_[name]);
        // An item hidden in the menu gets no visible button either.
        button->setVisible(!item.Hidden);
        layout->addWidget(button);
    }
    layout->addStretch(1);
}

void TFileListPanel::SetFileManager(TFileManager* manager) {
    // The remembered id belongs to the old manager's library, so it is forgotten.
    selectedEntry_ = NoEntry;
    {
        // The model reset and the rows inserted after it change the selection; the guard keeps
        // those changes from opening or stopping anything.
        TQuietSelection quiet(quietSelection_);
        model_->SetFileManager(manager);
    }
    view_->viewport()->update();
    UpdateMenuEnabling();
}

TFileManager* TFileListPanel::FileManager() const {
    return model_->FileManager();
}

QAction* TFileListPanel::Action(const QString& name) const {
    const auto found = actions_.find(name);
    return found != actions_.end() ? found->second : nullptr;
}

void TFileListPanel::ApplyLanguage() {
    for (const auto& [name, action] : actions_) {
        // Action names double as translation keys.
        QString caption = Text(name.toStdString());
        if (name == "N_FileList_Group_With") caption += " . . .";
        // A single & would mark a mnemonic, so it is doubled for the menu text and turned back
        // into one for the tooltip.
        caption.replace("&", "&&");
        action->setText(caption);
        action->setToolTip(QString(caption).replace("&&", "&"));
    }
    QStringList captions;
    for (int column = 0; column < FileListColumnCount; ++column)
        captions << Text(FileListColumnKey(column, imperialUnits_));
    model_->SetColumnCaptions(captions);
    // A design width too narrow for its caption in this language is widened; the wider one is
    // the design then, so it is not stored as the user's.
    for (int column = 0; column < FileListColumnCount; ++column) {
        int& design = designWidths_[static_cast<size_t>(column)];
        // Widths of 1 or less mark collapsed columns and are left alone. Any other width grows to
        // at least its caption's width.
        if (design > 1) design = std::max(design, view_->CaptionWidth(column));
    }
    view_->ApplyLanguage();
}

void TFileListPanel::SetUseImperialUnits(bool imperial) {
    imperialUnits_ = imperial;
    // Captions are rebuilt because some column headers depend on the units.
    ApplyLanguage();
}

void TFileListPanel::SetTrackColumnsShown(bool shown) {
    QHeaderView* header = view_->horizontalHeader();
    // Hidden track columns are shrunk to 1 pixel rather than hidden. When shown again, a column
    // still at 1 or less gets its default width of 54 or 30, while a width the user set is kept.
    const std::pair<int, int> columns[] = {{FileListDistanceColumn, 54}, {FileListSpeedColumn, 30}};
    for (const auto& [column, width] : columns) {
        if (!shown)
            header->resizeSection(column, 1);
        else if (header->sectionSize(column) <= 1)
            header->resizeSection(column, width);
    }
}

std::vector<TFileItem> TFileListPanel::SelectedItems() const {
    std::vector<TFileItem> items;
    TFileManager* manager = model_->FileManager();
    if (manager == nullptr) return items;
    // One item per selected row, in the order SelectedRows gives; GetItem fills the freshly
    // appended item.
    for (int row : view_->SelectedRows()) {
        items.emplace_back();
        manager->GetItem(row, items.back());
    }
    return items;
}

TFileListSelection TFileListPanel::CurrentSelection() const {
    TFileListSelection selection;
    // With no rows there is nothing to focus, whatever the view reports.
    selection.FocusedRow = model_->rowCount() > 0 ? view_->FocusedRow() : -1;
    selection.Selected = SelectedItems();
    // A busy manager shows a status row first, and the menu rules then turn the grouping commands
    // off.
    selection.FirstRowIsEntry = model_->rowCount() > 0 && !TFileListModel::IsStatusRow(model_->Row(0));
    return selection;
}

void TFileListPanel::UpdateMenuEnabling() {
    // Names that have no action are skipped.
    for (const auto& [name, enabled] : FileListMenuEnabling(CurrentSelection()))
        if (QAction* action = Action(QString::fromStdString(name))) action->setEnabled(enabled);
}

void TFileListPanel::SelectAll() {
    // selectAll is not quiet, so the deferred handler still runs and may open a recording or stop
    // playback.
    view_->selectAll();
    UpdateMenuEnabling();
}

void TFileListPanel::ClearSelection() {
    {
        TQuietSelection quiet(quietSelection_);
        // Cleared quietly, so playback carries on; selectedEntry_ is not reset here.
        view_->selectionModel()->clear();
    }
    view_->viewport()->update();
    UpdateMenuEnabling();
}

void TFileListPanel::SelectRow(int row) {
    {
        TQuietSelection quiet(quietSelection_);
        const QModelIndex index = model_->index(row, 0);
        // Makes the row the current and only selected one. This is done quietly so that the
        // panel's own reselection does not reopen the recording.
        view_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
        view_->scrollTo(index);
    }
    UpdateMenuEnabling();
}

void TFileListPanel::OnSelectionChanged() {
    view_->viewport()->update();
    // The repaint happens even for quiet changes; only the handling that follows is skipped.
    if (quietSelection_) return;
    // Handled once the selection has settled (a drag or a Shift range changes it many times).
    if (selectionPending_) return;
    selectionPending_ = true;
    // The zero-delay timer runs after the pending events, so a burst of changes is handled once.
    // Example: a Shift range that changes the selection five times queues a single
    // OnSelectionSettled.
    QTimer::singleShot(0, this, &TFileListPanel::OnSelectionSettled);
}

void TFileListPanel::OnSelectionSettled() {
    selectionPending_ = false;
    UpdateMenuEnabling();
    const std::vector<int> rows = view_->SelectedRows();
    if (rows.size() == 1) {
        // While the view reports that the selection is being extended, nothing is opened.
        if (view_->ExtendingSelection()) return;
        const TListRow row = model_->Row(rows.front());
        // A status row has one sub-text, and a row outside the model has none.
        if (TFileListModel::IsStatusRow(row) || row.SubTexts.empty()) return; // nothing to open yet
        TFileManager* manager = model_->FileManager();
        // The id is kept rather than the row, because sorting and rescans move rows.
        selectedEntry_ = manager != nullptr ? manager->Model().IdAt(rows.front()) : NoEntry;
        owner_.OpenRecording(rows.front(), false);
        return;
    }
    selectedEntry_ = NoEntry;
    // With none or several rows selected, playback stops and no entry is remembered.
    owner_.StopPlayback();
}

std::string TFileListPanel::SelectedCaption() const {
    TFileManager* manager = model_->FileManager();
    TFileItem item;
    // Empty when no entry is remembered or the entry has left the library.
    if (manager == nullptr || selectedEntry_ == NoEntry ||
        !manager->Model().GetItemById(selectedEntry_, item))
        return {};
    return item.Summary.Video.Name;
}

void TFileListPanel::OnLibraryChanged(int /*code*/) {
    // The whole resync is quiet, so inserted or removed rows and the reselection open nothing.
    TQuietSelection quiet(quietSelection_);
    if (model_->SyncRowCount()) UpdateMenuEnabling();
    view_->viewport()->update();
    TFileManager* manager = model_->FileManager();
    if (selectedEntry_ == NoEntry || manager == nullptr) return;
    // The rows shown may be behind the library for a moment; a row past them is not there yet.
    const int found = manager->Model().IndexOfId(selectedEntry_);
    const std::vector<int> selected = view_->SelectedRows();
    // The entry is already the only selected row, so nothing changes.
    if (selected.size() == 1 && selected.front() == found) return;
    // Example: after a sort the entry sits at index 7 with 10 rows shown, so row 7 is selected.
    // Index 12 with 10 rows shown, or -1, clears the selection and forgets the entry.
    if (found >= 0 && found < model_->rowCount()) {
        SelectRow(found);
    } else {
        view_->selectionModel()->clear();
        selectedEntry_ = NoEntry;
    }
    UpdateMenuEnabling();
}

void TFileListPanel::OnHeaderClicked(int column) {
    TFileManager* manager = model_->FileManager();
    if (manager == nullptr) return;
    // The manager decides the sort direction, so the stored settings read column and direction
    // back from it after the click.
    manager->SetSortColumn(column);
    WriteSettingInt("col_sort", manager->SortColumn());
    WriteSettingBool("col_sort_dur", manager->SortAscending());
    // Sorting moves rows, so the selected entry is found again by its id.
    OnLibraryChanged(0);
}

void TFileListPanel::SaveColumns() {
    // The layout is stored only while the panel is visible.
    if (isVisible()) SaveColumnLayout(*view_->horizontalHeader(), designWidths_);
}

bool TFileListPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_->horizontalHeader()->viewport()) {
        // A press starts a new gesture, and sectionResized during it sets headerResizing_. A
        // release after a plain click therefore saves nothing.
        if (event->type() == QEvent::MouseButtonPress) headerResizing_ = false;
        if (event->type() == QEvent::MouseButtonRelease && headerResizing_) {
            headerResizing_ = false;
            // After Qt has finished the resize.
            QTimer::singleShot(0, this, &TFileListPanel::SaveColumns);
        }
    }
    // Never consumes the event, so the header still gets every press and release.
    return QWidget::eventFilter(watched, event);
}

void TFileListPanel::ShowMenu(const QPoint& globalPos) {
    UpdateMenuEnabling();
    menu_->popup(globalPos);
}

void TFileListPanel::RunItem(const QString& name) {
    // Items that need the panel's own logic map to member functions. The rest are handled inline
    // below, and an unknown name only gets the final resync.
    static const std::map<QString, void (TFileListPanel::*)()> commands = {
        {"N_FileList_Open", &TFileListPanel::OpenFocused},
        {"N_FileList_Del", &TFileListPanel::RemoveSelected},
        {"N_FileList_Copy", &TFileListPanel::CopySelected},
        {"N_FileList_DelDisk", &TFileListPanel::DeleteSelectedFiles},
        {"N_FileList_DelDiskAll", &TFileListPanel::DeleteAllUnlocked},
        {"N_FileList_Save", &TFileListPanel::SaveSelectedGroup},
        {"N_FileList_Group_With", &TFileListPanel::GroupWithFocused},
        {"N_FileList_Ungroup", &TFileListPanel::UngroupSelected},
        {"N_FileList_Track_Google", &TFileListPanel::OpenTrackInGoogleEarth},
        {"N_FileList_Track_Export", &TFileListPanel::ExportTrack},
        {"N_FileList_Track_Set", &TFileListPanel::AttachTrack},
        {"N_FileList_Track_GPSLog", &TFileListPanel::ShowRelatedLogs},
        {"N_FileList_Track_Move", &TFileListPanel::MoveVideoPosition},
        {"N_FileList_ShowExplorer", &TFileListPanel::ShowInExplorer},
        {"N_FileList_Property", &TFileListPanel::ShowSelectedProperties},
    };
    TFileManager* manager = model_->FileManager();
    if (name == "N_FileList_Add") {
        owner_.AddFiles();
    } else if (name == "N_FileList_Refresh") {
        owner_.RefreshFileList();
    } else if (name == "N_FileList_Clear") {
        owner_.ClearFileList();
    } else if (name == "N_FileList_Repair") {
        owner_.RepairRecording();
    } else if (name == "N_FileList_SetLock" || name == "N_FileList_UnsetLock") {
        SetSelectedLocked(name == "N_FileList_SetLock");
    } else if (name == "N_FileList_Group_Auto") {
        // Both regroup commands need a manager; without one they do nothing.
        if (manager != nullptr) manager->Regroup();
    } else if (name == "N_FileList_Ungroup_All") {
        if (manager != nullptr) manager->UngroupAll();
    } else if (const auto found = commands.find(name); found != commands.end()) {
        (this->*found->second)();
    }
    // Any command may change rows or their order, so the row count and the selection are resynced
    // afterwards and enabling is refreshed.
    OnLibraryChanged(0);
    UpdateMenuEnabling();
}

} // namespace korvant
