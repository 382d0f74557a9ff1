// The folder dialog: a tree of folders, the path field, and buttons that show the typed path in
// the tree and create a folder below it.
#pragma once

#include <QDialog>

#include <functional>

class QFileSystemModel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace korvant {

class TFormSelectFolder : public QDialog {
    Q_OBJECT
public:
    explicit TFormSelectFolder(QWidget* owner = nullptr);

    // The one dialog of the program, created on first use with `owner` as its owner.
    static TFormSelectFolder& Instance(QWidget* owner);

    // Shows the dialog modally, centred on its owner, with the path preset; true on Ok.
    bool Execute(const QString& title, QString& path);
    // Asks for the new folder's name (an input box unless replaced in tests).
    std::function<QString(const QString& title, const QString& prompt, const QString& preset)> AskName;

    QTreeView* ShellTreeView = nullptr;
    QLineEdit* Edit = nullptr;
    QPushButton* ButtonOk = nullptr;
    QPushButton* ButtonCancel = nullptr;
    QPushButton* ButtonShowInTree = nullptr;
    QPushButton* ButtonAddFolder = nullptr;

public slots:
    void ApplyLanguage();
    void ShowPathInTree();
    void AddFolder();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void TreeSelectionChanged();

    QFileSystemModel* model_ = nullptr;
};

} // namespace korvant
