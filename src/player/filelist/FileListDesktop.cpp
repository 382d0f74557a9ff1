/*
 * Turns the file list's dialog hooks into real Qt dialogs and desktop calls. DialogFilters
 * converts a flat, pipe-separated string of descriptions and patterns into file dialog filter
 * lines. DesktopFileListDialogs fills a TFileListDialogs with lambdas that open modal dialogs
 * parented to the given widget. ShowFileInFileManager asks the session's file manager over D-Bus
 * to reveal one file. Each lambda keeps the parent pointer exactly as given and uses it for every
 * later dialog.
 */
#include "player/filelist/FileListDesktop.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QUrl>

#if defined(KORVANT_HAVE_QTDBUS)
#include <QDBusConnection>
#include <QDBusMessage>
#endif

namespace korvant {

QStringList DialogFilters(std::string_view pairs) {
    // Parts come in description, pattern order. A trailing '|' leaves an empty last part, and an
    // odd leftover part is dropped because the loop needs both i and i+1. Example:
    // "Video|*.mp4;*.avi|" splits into Video, *.mp4;*.avi and "", and yields the single filter
    // "Video (*.mp4 *.avi)".
    const QStringList parts =
        QString::fromUtf8(pairs.data(), static_cast<qsizetype>(pairs.size())).split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts[i + 1];
        // The input separates patterns with semicolons, while a Qt filter wants spaces between
        // them.
        pattern = pattern.replace(QChar(';'), QChar(' ')).trimmed();
        filters << parts[i] + " (" + pattern + ")";
    }
    return filters;
}

bool ShowFileInFileManager(const std::string& path) {
#if defined(KORVANT_HAVE_QTDBUS)
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                       "org.freedesktop.FileManager1", "ShowItems");
    // ShowItems takes a list of URIs and a startup id; an empty startup id is passed.
    call << QStringList{QUrl::fromLocalFile(QString::fromStdString(path)).toString()} << QString();
    // Blocks for at most 3000 ms. No service, an error reply or a timeout all give a message that
    // is not a reply, and so false.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage;
#else
    (void)path;
    // Without Qt D-Bus the file manager cannot be reached, so callers always get false.
    return false;
#endif
}

TFileListDialogs DesktopFileListDialogs(QWidget* parent) {
    TFileListDialogs dialogs;
    dialogs.SaveFile = [parent](const QString& caption, const QStringList& filters, const QString& proposed,
                                int& filterIndex) {
        // value() gives an empty string for an index out of range, and then no filter is
        // preselected.
        QString chosen = filters.value(filterIndex);
        const QString path =
            QFileDialog::getSaveFileName(parent, caption, proposed, filters.join(";;"), &chosen);
        // Writes back the filter the user ended on; indexOf gives -1 if that text is not in the
        // list.
        filterIndex = static_cast<int>(filters.indexOf(chosen));
        // An empty path means the dialog was cancelled.
        return path.toStdString();
    };
    dialogs.OpenFile = [parent](const QString& caption, const QStringList& filters, int selected) {
        QString chosen = filters.value(selected);
        return QFileDialog::getOpenFileName(parent, caption, {}, filters.join(";;"), &chosen).toStdString();
    };
    dialogs.AskText = [parent](const QString& caption, const QString& preset) -> std::optional<QString> {
        bool ok = false;
        // The caption doubles as the label. A cancel clears ok and becomes nullopt, which keeps it
        // apart from an accepted empty text.
        const QString text = QInputDialog::getText(parent, caption, caption, QLineEdit::Normal, preset, &ok);
        if (!ok) return std::nullopt;
        return text;
    };
    dialogs.OpenUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    dialogs.ShowInFileManager = ShowFileInFileManager;
    return dialogs;
}

} // namespace korvant
