// The What's-new window (the changes of this version, in the user's language when there is a
// text for it) and the About window.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;

namespace korvant {

class TFormWhatsNew : public QDialog {
    Q_OBJECT
public:
    explicit TFormWhatsNew(QWidget* owner);
    void ApplyLanguage();
    QString Text() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPlainTextEdit* memo_ = nullptr;
};

class TFormAbout : public QDialog {
    Q_OBJECT
public:
    explicit TFormAbout(QWidget* owner);
    void ApplyLanguage();

private:
    QLabel* title_ = nullptr;
    QLabel* details_ = nullptr;
};

} // namespace korvant
