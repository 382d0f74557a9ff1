/*
 * Builds two dialogs. TFormWhatsNew shows a read-only, fixed-font text loaded from Qt resources,
 * preferring a file for the current language. TFormAbout shows an icon, a bold title, the full
 * version and a translated body. Both constructors end with ApplyLanguage, so captions and text
 * are set before the first show. The What's-new dialog also reloads its text on every show, so a
 * language changed since it was built is picked up.
 */
#include "player/window/FormWhatsNew.h"

#include "infra/Program.h"
#include "infra/Translate.h"
#include "views/Pictures.h"
#include "views/ViewText.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace korvant {

namespace {

// A negative index falls back to "en"; otherwise the Id of that entry of Languages() is used.
QString CurrentLanguageId() {
    const int index = CurrentLanguageIndex();
    return index >= 0 ? QString::fromStdString(Languages()[index].Id) : QString("en");
}

// Returns an empty string when the file cannot be opened. A leading UTF-8 byte-order mark is
// removed so it does not show up as a character at the top of the memo.
QString ReadText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    return QString::fromUtf8(bytes);
}

} // namespace

TFormWhatsNew::TFormWhatsNew(QWidget* owner) : QDialog(owner) {
    setObjectName("FormWhatsNew");
    resize(700, 500);
    setWindowIcon(LoadPictureIcon("icon_whatsNew.bmp"));
    auto* layout = new QVBoxLayout(this);
    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName("Memo");
    memo_->setReadOnly(true);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(memo_);
    ApplyLanguage();
}

QString TFormWhatsNew::Text() const {
    // For language id "de" this reads ":/texts/WhatsNew_de.txt". If that file is missing or empty,
    // the generic WhatsNew.txt is used instead, and the program name and version head the result
    // either way.
    QString text = ReadText(":/texts/WhatsNew_" + CurrentLanguageId() + ".txt");
    if (text.isEmpty()) text = ReadText(":/texts/WhatsNew.txt");
    return "KORVANT PLAYER " + QString::fromStdString(ProgramVersion()) + "\n\n" + text;
}

void TFormWhatsNew::ApplyLanguage() {
    setWindowTitle(Tr("N_Help_WhatsNew"));
    memo_->setPlainText(Text());
}

// The text is read again on each show, so the memo follows the current language even when
// ApplyLanguage was not called after a switch.
void TFormWhatsNew::showEvent(QShowEvent* event) {
    memo_->setPlainText(Text());
    QDialog::showEvent(event);
}

TFormAbout::TFormAbout(QWidget* owner) : QDialog(owner) {
    setObjectName("FormAbout");
    auto* layout = new QVBoxLayout(this);
    auto* icon = new QLabel(this);
    icon->setPixmap(LoadPictureIcon("korvant-player.svg").pixmap(64, 64));
    icon->setAlignment(Qt::AlignCenter);
    title_ = new QLabel(this);
    title_->setAlignment(Qt::AlignCenter);
    QFont big = title_->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    title_->setFont(big);
    details_ = new QLabel(this);
    details_->setAlignment(Qt::AlignCenter);
    details_->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(icon);
    layout->addWidget(title_);
    layout->addWidget(details_);
    layout->addWidget(buttons);
    ApplyLanguage();
    // Only the width is fixed. The word-wrapped details label lets the dialog's height follow the
    // length of the translated text.
    setFixedWidth(420);
}

void TFormAbout::ApplyLanguage() {
    setWindowTitle(Tr("N_Help_About"));
    title_->setText("KORVANT PLAYER");
    // The version and the translated body are separated by a blank line.
    details_->setText(Tr("About_Version") + " " + QString::fromStdString(ProgramVersionFull()) + "\n\n" +
                      Tr("About_Text"));
}

} // namespace korvant
