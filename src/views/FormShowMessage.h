// The program's own message window: the text, an OK (or Yes / No) button and a flat Copy button
// that puts the text with the program version, the system and the time onto the clipboard, so a
// user can paste a report. It can be asked for from any thread through TQtUserPrompt.
#pragma once

#include "infra/Exception.h"
#include "infra/MainThread.h"
#include "infra/UserPrompt.h"

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace korvant {

enum class TMessageButtons { Ok, YesNo };
enum class TMessageIcon { None, Information, Warning, Error, Question };

class TFormShowMessage : public QDialog {
    Q_OBJECT
public:
    TFormShowMessage(const QString& text, const QString& caption, TMessageButtons buttons, TMessageIcon icon,
                     QWidget* owner);

    // What Copy puts onto the clipboard.
    QString ClipboardText() const;
    QPushButton* CopyButton() const { return buttonCopy_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void CopyToClipboard();

    QString text_;
    QLabel* labelText_ = nullptr;
    QPushButton* buttonOk_ = nullptr;
    QPushButton* buttonCopy_ = nullptr;
};

// Shows the message window modally on the main thread; true for OK / Yes.
bool ShowMessageWindow(const QString& text, const QString& caption,
                       TMessageButtons buttons = TMessageButtons::Ok, TMessageIcon icon = TMessageIcon::None,
                       QWidget* owner = nullptr);

// The engine's questions and messages, and reports of unexpected exceptions, shown in the
// message window. Any thread may call: the window runs on the main thread. A question waits for
// the answer; a message from another thread is posted and its caller goes on.
class TQtUserPrompt : public IUserPrompt, public IExceptionWindow {
public:
    TQtUserPrompt(IMainThread& mainThread, QWidget* owner = nullptr)
        : mainThread_(mainThread), owner_(owner) {}
    void SetOwner(QWidget* owner) { owner_ = owner; }

    void ShowError(const std::string& title, const TResult& message) override;
    void ShowWarning(const std::string& title, const TResult& message) override;
    bool AskYesNo(const std::string& title, const TResult& question) override;
    void ShowException(const std::string& caption, const std::string& text) override;

private:
    bool Show(const std::string& text, const std::string& caption, TMessageButtons buttons,
              TMessageIcon icon);

    IMainThread& mainThread_;
    QWidget* owner_;
};

} // namespace korvant
