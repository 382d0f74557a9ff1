// The command line's answer to the engine's questions and messages: one line on stderr each,
// "korvant COMMAND: kind: text", with the message's lines joined by spaces.
#pragma once

#include "infra/Result.h"
#include "infra/UserPrompt.h"

#include <string>

namespace korvant::cli {

// A message on one terminal line in the user's language; the tables are loaded only when there
// is one to say.
std::string ConsoleText(const TResult& message);

class TConsolePrompt : public IUserPrompt {
public:
    struct TOptions {
        // Questions are asked on the terminal; otherwise (or without an answer) the answer is "No".
        bool AskOnTerminal = false;
        // Each message begins on a fresh line (a progress line may be open).
        bool FreshLine = false;
    };
    TConsolePrompt(std::string command, TOptions options) : command_(std::move(command)), options_(options) {}

    void ShowError(const std::string& title, const TResult& message) override;
    void ShowWarning(const std::string& title, const TResult& message) override;
    bool AskYesNo(const std::string& title, const TResult& question) override;

    // A failed result as an error or warning line; nothing for success or cancellation.
    void ShowError(const TResult& result) { ShowError({}, result); }
    void ShowWarning(const TResult& result) { ShowWarning({}, result); }

private:
    void Print(const char* kind, const TResult& message, std::string_view after = {}) const;

    std::string command_;
    TOptions options_;
};

} // namespace korvant::cli
