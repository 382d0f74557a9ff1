/*
 * Picks a folder in a modal dialog made of a tree limited to folders, a path field and buttons.
 * Execute presets the field. Showing the dialog moves the tree to the typed path. Choosing a node
 * in the tree writes its path into the field, typing enables Ok, and Ok accepts only a non-blank
 * trimmed path. Creating a folder asks for a name through the replaceable AskName, makes the
 * folder below the field's path and then shows it in the tree.
 */
#include "library/ui/FormSelectFolder.h"

#include "library/ui/ToolWindow.h"

#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeView>
#include <QVBoxLayout>

namespace korvant {

TFormSelectFolder::TFormSelectFolder(QWidget* owner) : QDialog(owner) {
    setObjectName("FormSelectFolder");
    setMinimumSize(200, 100);
    model_ = new QFileSystemModel(this);
    // Only folders are listed, without the "." and ".." entries.
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    model_->setRootPath(QDir::rootPath());
    ShellTreeView = new QTreeView(this);
    ShellTreeView->setObjectName("ShellTreeView");
    ShellTreeView->setModel(model_);
    // Column 0 holds the name; the model's further columns are hidden so the tree shows names
    // only.
    for (int column = 1; column < model_->columnCount(); ++column)
        ShellTreeView->hideColumn(column);
    ShellTreeView->setHeaderHidden(true);
    ShellTreeView->setRootIndex(model_->index(QDir::rootPath()));
    Edit = new QLineEdit(this);
    Edit->setObjectName("Edit");
    ButtonOk = new QPushButton(this);
    ButtonOk->setDefault(true);
    ButtonCancel = new QPushButton(this);
    ButtonShowInTree = new QPushButton(this);
    ButtonAddFolder = new QPushButton(this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonOk);
    buttons->addStretch(1);
    buttons->addWidget(ButtonShowInTree);
    buttons->addWidget(ButtonAddFolder);
    buttons->addStretch(1);
    buttons->addWidget(ButtonCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ShellTreeView, 1);
    layout->addWidget(Edit);
    layout->addLayout(buttons);
    resize(420, 480);
    // The default asker returns an empty string when the input box is cancelled, and AddFolder
    // treats that as no folder.
    AskName = [this](const QString& title, const QString& prompt, const QString& preset) {
        bool ok = false;
        const QString name = QInputDialog::getText(this, title, prompt, QLineEdit::Normal, preset, &ok);
        return ok ? name : QString();
    };
    connect(ShellTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TFormSelectFolder::TreeSelectionChanged);
    connect(Edit, &QLineEdit::textEdited, this, [this] { ButtonOk->setEnabled(true); });
    connect(ButtonOk, &QPushButton::clicked, this, [this] {
        // Ok with a blank field ends the dialog as a cancel, so Execute returns false and leaves
        // the caller's path untouched.
        if (Edit->text().trimmed().isEmpty())
            reject();
        else
            accept();
    });
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ButtonShowInTree, &QPushButton::clicked, this, &TFormSelectFolder::ShowPathInTree);
    connect(ButtonAddFolder, &QPushButton::clicked, this, &TFormSelectFolder::AddFolder);
    ApplyLanguage();
}

TFormSelectFolder& TFormSelectFolder::Instance(QWidget* owner) {
    // QPointer turns null when the dialog is destroyed, so a later call builds a new one; `owner`
    // counts only for the call that builds it.
    static QPointer<TFormSelectFolder> dialog;
    if (dialog.isNull()) dialog = new TFormSelectFolder(owner);
    return *dialog;
}

void TFormSelectFolder::ApplyLanguage() {
    setWindowTitle(Tr("SelectFolder"));
    ButtonOk->setText(QString::fromStdString(TranslateDef("Ok", "Ok")));
    ButtonCancel->setText(Tr("Cancel"));
    ButtonShowInTree->setText(Tr("Show"));
    ButtonAddFolder->setText(Tr("CreateFolder"));
}

bool TFormSelectFolder::Execute(const QString& title, QString& path) {
    setWindowTitle(title);
    Edit->setText(path);
    ButtonOk->setEnabled(true);
    // Centres the dialog over its owner before exec shows it.
    if (parentWidget() != nullptr) move(parentWidget()->geometry().center() - rect().center());
    if (exec() != QDialog::Accepted) return false;
    path = Edit->text().trimmed();
    return true;
}

void TFormSelectFolder::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A network path is not looked for in the tree.
    if (!Edit->text().startsWith("//")) ShowPathInTree();
}

void TFormSelectFolder::TreeSelectionChanged() {
    const QString path = model_->filePath(ShellTreeView->currentIndex());
    // An invalid current index gives an empty path, which clears the field and disables Ok.
    if (path.contains('/')) {
        Edit->setText(path);
        ButtonOk->setEnabled(true);
    } else {
        Edit->clear();
        ButtonOk->setEnabled(false);
    }
}

void TFormSelectFolder::ShowPathInTree() {
    // Climbs to the nearest existing folder, e.g. "/a/b/c" with only "/a" on disk becomes "/a";
    // the loop stops at the root, where the parent equals the path.
    QString path = QDir::cleanPath(Edit->text().trimmed());
    while (!path.isEmpty() && !QDir(path).exists()) {
        const QString parent = QFileInfo(path).path();
        if (parent == path) break;
        path = parent;
    }
    // Kept because setCurrentIndex below fires TreeSelectionChanged, which overwrites the field.
    const QString typed = Edit->text();
    QModelIndex index = model_->index(path);
    // Climbs further while the model gives no index for the path; when none is found the tree is
    // left as it was.
    while (!index.isValid() && !path.isEmpty()) {
        const QString parent = QFileInfo(path).path();
        if (parent.isEmpty() || parent == path) break;
        path = parent;
        index = model_->index(path);
    }
    if (!index.isValid()) return;
    ShellTreeView->setCurrentIndex(index);
    ShellTreeView->scrollTo(index);
    ShellTreeView->expand(index);
    // Moving the selection fills the path field; the typed text stays.
    Edit->setText(typed);
    ButtonOk->setEnabled(!typed.trimmed().isEmpty());
    if (ShellTreeView->isVisible()) ShellTreeView->setFocus();
}

void TFormSelectFolder::AddFolder() {
    // A disabled Ok means the field holds no usable path (see TreeSelectionChanged), so there is
    // no base to create a folder under.
    if (!ButtonOk->isEnabled()) return;
    QString base = Edit->text().trimmed();
    // The trailing '/' lets base + name form the child's path, and the prompt shows that base.
    if (!base.endsWith('/')) base += '/';
    Edit->setText(base);
    const QString name = AskName(Tr("CreateFolder"), base, Tr("NewFolder")).trimmed();
    // mkpath also creates missing folders above the new one; on a blank name or a failure the
    // field keeps the base with its trailing '/'.
    if (!name.isEmpty() && QDir().mkpath(base + name)) Edit->setText(base + name);
    ShowPathInTree();
}

} // namespace korvant
