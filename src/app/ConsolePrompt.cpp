/*
 * Turns the engine's errors, warnings and yes/no questions into single stderr lines that name the
 * command. ConsoleText renders a message, loading the language tables on first use if none is
 * current. AskYesNo reads its answer as one line from stdin.
 */
#include "app/ConsolePrompt.h"

#include "infra/Translate.h"

#include <iostream>

namespace korvant::cli {

std::string ConsoleText(const TResult& message) {
    // Never reloaded under a command that loaded them: a repair's thread may be reading them.
    static const bool loadedLanguages = CurrentLanguageIndex() >= 0 || (LoadLanguages(), true);
    (void)loadedLanguages;
    return RenderResult(message, " ");
}

void TConsolePrompt::Print(const char* kind, const TResult& message, std::string_view after) const {
    std::cerr << (options_.FreshLine ? "\n" : "") << "korvant " << command_ << ": " << kind << ": "
              << ConsoleText(message) << after << "\n";
}

void TConsolePrompt::ShowError(const std::string&, const TResult& message) {
    // Success and cancellation print nothing, so callers may pass any result here.
    if (!message.Ok() && !message.Cancelled()) Print("error", message);
}

void TConsolePrompt::ShowWarning(const std::string&, const TResult& message) {
    if (!message.Ok() && !message.Cancelled()) Print("warning", message);
}

bool TConsolePrompt::AskYesNo(const std::string&, const TResult& question) {
    if (!options_.AskOnTerminal) return false;
    Print("question", question, " [y/N]");
    std::string answer;
    if (!std::getline(std::cin, answer)) return false;
    // Only "y", "Y" and "yes" count as Yes; any other text, an empty line or end of input means
    // No.
    return answer == "y" || answer == "Y" || answer == "yes";
}

} // namespace korvant::cli
