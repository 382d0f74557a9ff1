// What the service windows ask of the desktop: message boxes, a typed code, the web browser and
// starting the new program. The windows take them as functions so that tests answer instead.
#pragma once

#include "infra/Result.h"
#include "views/ViewText.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace korvant {

struct TServiceDialogs {
    // The program's message window with OK.
    std::function<void(const QString& text, const QString& caption)> Tell;
    // The message window with Yes / No; true for Yes.
    std::function<bool(const QString& text, const QString& caption)> Ask;
    // An input box; nullopt when cancelled.
    std::function<std::optional<QString>(const QString& caption, const QString& prompt,
                                         const QString& preset)>
        AskText;
    // A folder chosen by the user; nullopt when cancelled.
    std::function<std::optional<QString>(const QString& caption)> ChooseFolder;
    std::function<void(const QString& url)> OpenUrl;
    std::function<bool(const QString& program, const QStringList& arguments)> StartProgram;
};

// Message windows owned by `owner`, the desktop's browser, a detached process.
TServiceDialogs DesktopServiceDialogs(QWidget* owner);

// An engine result laid out for a window.
QString ResultText(const TResult& result);
// "123 Kb" and, when the total is known, "   ( 45% )".
QString DownloadProgressText(qint64 received, qint64 total);

} // namespace korvant
