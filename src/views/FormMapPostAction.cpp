/*
 * Edits the stored "mapPostAction" setting in a small tool dialog. The constructor loads the
 * setting into a monospaced text editor that never wraps. OK writes the text back, emits Stored
 * and closes. ShowMapPostAction opens the dialog without blocking and connects Stored to the
 * bridge's ReloadMap, so the map reloads after each save.
 */
#include "views/FormMapPostAction.h"

#include "infra/Reg.h"
#include "infra/Translate.h"
#include "views/MapBridge.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvant {

TFormMapPostAction::TFormMapPostAction(QWidget* owner) : QDialog(owner, Qt::Tool) {
    setObjectName("FormMapPostAction");
    // The dialog deletes itself on close, so the pointer ShowMapPostAction returns is not valid
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(400, 300);
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName("Memo");
    QFont font("Lucida Console");
    font.setStyleHint(QFont::Monospace);
    // If the first family is missing, the system's fixed-width font takes over.
    font.setFamilies({"Lucida Console", QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
    memo_->setFont(font);
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap); // both scroll bars
    memo_->setPlainText(QString::fromStdString(ReadSetting("mapPostAction")));
    buttonOk_ = new QPushButton(QStringLiteral("Ok"), this);
    buttonOk_->setObjectName("ButtonOk");
    buttonOk_->setDefault(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(memo_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(buttonOk_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // The setting is written before Stored so a reload reads the new text; accept comes last and
    // closes, and so deletes, the dialog.
    connect(buttonOk_, &QPushButton::clicked, this, [this] {
        WriteSetting("mapPostAction", memo_->toPlainText().toStdString());
        emit Stored();
        accept();
    });
    ApplyLanguage();
    if (owner != nullptr) {
        // The dialog is centred on the owner's top-level window frame.
        const QRect area = owner->window()->frameGeometry();
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }
}

void TFormMapPostAction::ApplyLanguage() {
    setWindowTitle(QString::fromStdString(Translate("N_View_Maps_PostAction")));
}

TFormMapPostAction* ShowMapPostAction(TMapBridge& map, QWidget* owner) {
    auto* form = new TFormMapPostAction(owner);
    QObject::connect(form, &TFormMapPostAction::Stored, &map, &TMapBridge::ReloadMap);
    form->show();
    return form;
}

} // namespace korvant
