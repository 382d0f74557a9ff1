// "JavaScript: Do After Map Loaded": the user's own statement run after every map page load.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace korvant {

class TMapBridge;

class TFormMapPostAction : public QDialog {
    Q_OBJECT
public:
    explicit TFormMapPostAction(QWidget* owner);
    QPlainTextEdit* Memo() const { return memo_; }

public slots:
    void ApplyLanguage();

signals:
    // The text was stored; the map page is to be loaded again.
    void Stored();

private:
    QPlainTextEdit* memo_ = nullptr;
    QPushButton* buttonOk_ = nullptr;
};

// Opens the window over `owner`; OK stores the text and reloads the map of `map`.
TFormMapPostAction* ShowMapPostAction(TMapBridge& map, QWidget* owner);

} // namespace korvant
