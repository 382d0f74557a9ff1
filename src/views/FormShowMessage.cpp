/*
 * Shows a message box with an optional standard icon, selectable text, OK or Yes/No buttons and a
 * flat Copy button. Copy puts a report on the clipboard: product, version, kernel, time, caption
 * and text. ShowMessageWindow runs the box modally on the stack and returns true only when it is
 * accepted. TQtUserPrompt shows boxes at once on the application's thread. From other threads it
 * posts them through mainThread_, returning at once for a message and blocking on a promise for a
 * question. ShowError and ShowWarning stay silent for successful or cancelled results.
 */
#include "views/FormShowMessage.h"

#include "infra/Program.h"
#include "infra/Translate.h"
#include "views/ViewText.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <future>
#include <memory>

namespace korvant {

namespace {

const char* const ProductTitle = "KORVANT PLAYER";

QStyle::StandardPixmap IconPixmap(TMessageIcon icon) {
    switch (icon) {
    case TMessageIcon::Information:
        return QStyle::SP_MessageBoxInformation;
    case TMessageIcon::Warning:
        return QStyle::SP_MessageBoxWarning;
    case TMessageIcon::Error:
        return QStyle::SP_MessageBoxCritical;
    case TMessageIcon::Question:
        return QStyle::SP_MessageBoxQuestion;
    case TMessageIcon::None:
        break;
    }
    // None gives SP_CustomBase, but the constructor never asks for a None icon.
    return QStyle::SP_CustomBase;
}

} // namespace

TFormShowMessage::TFormShowMessage(const QString& text, const QString& caption, TMessageButtons buttons,
                                   TMessageIcon icon, QWidget* owner)
    : QDialog(owner), text_(text) {
    setObjectName("FormShowMessage");
    setWindowTitle(caption);
    // The dialog lives on ShowMessageWindow's stack, so deleting itself on close must stay off.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    if (icon != TMessageIcon::None) {
        auto* iconLabel = new QLabel(this);
        iconLabel->setPixmap(style()->standardIcon(IconPixmap(icon)).pixmap(32, 32));
        iconLabel->setAlignment(Qt::AlignTop);
        body->addWidget(iconLabel);
    }
    labelText_ = new QLabel(text, this);
    labelText_->setObjectName("LabelText");
    labelText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Only texts over 200 characters wrap; shorter ones stay on one line.
    labelText_->setWordWrap(text.size() > 200);
    labelText_->setMinimumWidth(240);
    body->addWidget(labelText_, 1);
    layout->addLayout(body);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // For YesNo the accept button reads Yes, so Yes makes ShowMessageWindow return true.
    buttonOk_ = new QPushButton(buttons == TMessageButtons::YesNo ? Tr("Yes") : QStringLiteral("Ok"), this);
    buttonOk_->setObjectName("ButtonOk");
    buttonOk_->setDefault(true);
    connect(buttonOk_, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(buttonOk_);
    if (buttons == TMessageButtons::YesNo) {
        auto* buttonNo = new QPushButton(Tr("No"), this);
        buttonNo->setObjectName("ButtonNo");
        // No rejects, and so does closing the window, so both answer false.
        connect(buttonNo, &QPushButton::clicked, this, &QDialog::reject);
        row->addWidget(buttonNo);
    }
    row->addStretch(1);
    buttonCopy_ = new QPushButton(Tr("Copy"), this);
    buttonCopy_->setObjectName("ButtonCopy");
    buttonCopy_->setFlat(true);
    // Copy never takes focus, so keys keep going to the answer buttons.
    buttonCopy_->setFocusPolicy(Qt::NoFocus);
    connect(buttonCopy_, &QPushButton::clicked, this, &TFormShowMessage::CopyToClipboard);
    row->addWidget(buttonCopy_);
    layout->addLayout(row);
    setSizeGripEnabled(false);
}

QString TFormShowMessage::ClipboardText() const {
    // Report header: product and version, the system, the time of the copy.
    QString header = QString("%1 %2, %3 %4\n%5\n-\n")
                         .arg(ProductTitle, QString::fromStdString(ProgramVersion()), QSysInfo::kernelType(),
                              QSysInfo::kernelVersion(),
                              QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    // The caption is repeated in the report only when it differs from the product title.
    if (windowTitle() != ProductTitle) header += windowTitle() + "\n-\n";
    return header + text_;
}

void TFormShowMessage::CopyToClipboard() {
    QApplication::clipboard()->setText(ClipboardText());
}

void TFormShowMessage::keyPressEvent(QKeyEvent* event) {
    // Space always clicks OK or Yes, whichever button has focus.
    if (event->key() == Qt::Key_Space) {
        buttonOk_->click();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        // Show the press so the user sees what Ctrl+C did, then copy.
        buttonCopy_->setDown(true);
        buttonCopy_->repaint();
        // If the dialog is gone within the 500 ms, the guarded lambda does nothing.
        QPointer<TFormShowMessage> self(this);
        QTimer::singleShot(500, this, [self] {
            if (!self) return;
            self->buttonCopy_->setDown(false);
            self->CopyToClipboard();
        });
        return;
    }
    QDialog::keyPressEvent(event);
}

bool ShowMessageWindow(const QString& text, const QString& caption, TMessageButtons buttons,
                       TMessageIcon icon, QWidget* owner) {
    // exec runs the dialog's own event loop and returns when it closes.
    TFormShowMessage form(text, caption, buttons, icon, owner);
    return form.exec() == QDialog::Accepted;
}

// --- prompt ---

namespace {

bool OnMainThread() {
    const QCoreApplication* application = QCoreApplication::instance();
    // With no application instance this is false, so such calls take the posting path.
    return application != nullptr && QThread::currentThread() == application->thread();
}

} // namespace

bool TQtUserPrompt::Show(const std::string& text, const std::string& caption, TMessageButtons buttons,
                         TMessageIcon icon) {
    const QString qtext = QString::fromStdString(text), qcaption = QString::fromStdString(caption);
    if (OnMainThread()) return ShowMessageWindow(qtext, qcaption, buttons, icon, owner_);
    // The guarded pointer becomes null if the owner is deleted before the posted work runs, and
    // the box then opens without an owner.
    const QPointer<QWidget> owner(owner_);
    if (buttons == TMessageButtons::Ok) {
        // A message only: the caller goes on while it is shown.
        mainThread_.Post([=] { ShowMessageWindow(qtext, qcaption, buttons, icon, owner.data()); });
        return true;
    }
    // A question: the caller waits for the user's answer. A window that is gone before it could
    // ask drops the question, which answers No.
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> answered = answer->get_future();
    // Only the posted work holds the promise: dropped unrun, it breaks it and the wait ends.
    mainThread_.Post([answer = std::move(answer), qtext, qcaption, buttons, icon, owner] {
        answer->set_value(ShowMessageWindow(qtext, qcaption, buttons, icon, owner.data()));
    });
    try {
        // get() blocks the calling thread until the box is answered. A broken promise throws
        // future_error, which counts as No.
        return answered.get();
    } catch (const std::future_error&) {
        return false;
    }
}

void TQtUserPrompt::ShowError(const std::string& title, const TResult& message) {
    if (message.Ok() || message.Cancelled()) return;
    Show(RenderResult(message, "\n"), title, TMessageButtons::Ok, TMessageIcon::Error);
}

void TQtUserPrompt::ShowWarning(const std::string& title, const TResult& message) {
    if (message.Ok() || message.Cancelled()) return;
    Show(RenderResult(message, "\n"), title, TMessageButtons::Ok, TMessageIcon::Warning);
}

bool TQtUserPrompt::AskYesNo(const std::string& title, const TResult& question) {
    // From another thread this blocks until the user answers; a question that never gets shown
    // answers false.
    return Show(RenderResult(question, "\n"), title, TMessageButtons::YesNo, TMessageIcon::Question);
}

void TQtUserPrompt::ShowException(const std::string& caption, const std::string& text) {
    Show(text, caption, TMessageButtons::Ok, TMessageIcon::Error);
}

} // namespace korvant
