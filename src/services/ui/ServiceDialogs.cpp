/*
 * Builds the desktop versions of the service dialog functions and two text helpers for windows.
 * The functions hold the owner through a QPointer, so once the owner is destroyed the windows they
 * open have no parent instead of a dangling one.
 */
#include "services/ui/ServiceDialogs.h"

#include "infra/Translate.h"
#include "views/FormShowMessage.h"
#include "views/ViewText.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QPointer>
#include <QProcess>
#include <QUrl>
#include <cmath>

namespace korvant {

TServiceDialogs DesktopServiceDialogs(QWidget* owner) {
    QPointer<QWidget> parent(owner);
    TServiceDialogs d;
    d.Tell = [parent](const QString& text, const QString& caption) {
        ShowMessageWindow(text, caption, TMessageButtons::Ok, TMessageIcon::None, parent);
    };
    d.Ask = [parent](const QString& text, const QString& caption) {
        return ShowMessageWindow(text, caption, TMessageButtons::YesNo, TMessageIcon::Question, parent);
    };
    d.AskText = [parent](const QString& caption, const QString& prompt,
                         const QString& preset) -> std::optional<QString> {
        bool ok = false;
        // Only a cancelled box gives nullopt; an accepted empty text is still returned.
        const QString text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, preset, &ok);
        if (!ok) return std::nullopt;
        return text;
    };
    d.ChooseFolder = [parent](const QString& caption) -> std::optional<QString> {
        // Cancelling the folder box gives an empty path, which is reported as nullopt.
        const QString folder = QFileDialog::getExistingDirectory(parent, caption);
        if (folder.isEmpty()) return std::nullopt;
        return folder;
    };
    d.OpenUrl = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };
    d.StartProgram = [](const QString& program, const QStringList& arguments) {
        // The result is whether the detached process could be started.
        return QProcess::startDetached(program, arguments);
    };
    return d;
}

QString ResultText(const TResult& result) {
    // Result lines are joined with "\n", and any "\r\n" inside them is turned into "\n" as well.
    return QString::fromStdString(RenderResult(result, "\n")).replace("\r\n", "\n");
}

QString DownloadProgressText(qint64 received, qint64 total) {
    // Kilobytes are rounded, not truncated. For example, 1536000 of 3072000 bytes gives "1500 Kb
    // ( 50% )", and with an unknown total only "1500 Kb".
    QString text = QString::number(std::llround(received / 1024.0)) + " " + Tr("Kb");
    if (total > 0) text += "   ( " + QString::number(std::llround(100.0 * received / total)) + "% )";
    return text;
}

} // namespace korvant
