// The subtitle template editor: the template with its placeholders, the built-in default, and a
// preview of the template filled with a made-up fix.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace korvant {

struct TTrackItem;

class TFormSetupSubtitleTemplate : public QDialog {
    Q_OBJECT
public:
    explicit TFormSetupSubtitleTemplate(QWidget* owner = nullptr);

    // Fills the editor from the stored template and shows the window modally; true after Ok.
    bool Execute();
    // The fix the preview is filled with (random unless set, for tests and pictures).
    void SetPreviewFix(const TTrackItem& item);

    QPlainTextEdit* MemoTemplate = nullptr;
    QCheckBox* CheckBoxDefault = nullptr;
    QLabel* LabelPreview = nullptr;
    QPushButton* ButtonOk = nullptr;

public slots:
    void ApplyLanguage();
    void FormShow();
    void UpdatePreview();
    void ButtonOkClick();

private:
    void CheckBoxDefaultClick();

    QLabel* labelLegend_ = nullptr;
    QPushButton* buttonCancel_ = nullptr;
    QString typed_; // the user's own template while "Default" is ticked
    bool fixedPreview_ = false;
    double lon_ = 0, lat_ = 0, alt_ = 0, course_ = 0, speed_ = 0, trip_ = 0, time_ = 0;
};

} // namespace korvant
