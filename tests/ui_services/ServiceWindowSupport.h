// Helpers of the service window tests: a system root with one recorder card, and dialogs that
// answer and record instead of showing boxes.
#pragma once

#include "TestSupport.h"
#include "infra/Translate.h"
#include "services/CardRootSupport.h"
#include "services/ui/ServiceDialogs.h"

#include <QStringList>
#include <deque>
#include <optional>

namespace korvant::test {

inline void UseEnglish() {
    static const bool loaded = [] {
        LoadLanguagesFrom(BuiltInLangResources(), 1033);
        return true;
    }();
    (void)loaded;
}

struct TAnswers {
    bool Yes = true;
    std::optional<QString> Text;
    QStringList Told, Asked, Opened;
    QStringList Started; // program followed by its arguments
    bool StartSucceeds = true;

    TServiceDialogs Dialogs() {
        TServiceDialogs d;
        d.Tell = [this](const QString& text, const QString&) { Told << text; };
        d.Ask = [this](const QString& text, const QString&) {
            Asked << text;
            return Yes;
        };
        d.AskText = [this](const QString&, const QString& prompt, const QString& preset) {
            Asked << prompt + "|" + preset;
            return Text;
        };
        d.OpenUrl = [this](const QString& url) { Opened << url; };
        d.StartProgram = [this](const QString& program, const QStringList& arguments) {
            Started << program << arguments;
            return StartSucceeds;
        };
        return d;
    }
};

} // namespace korvant::test
