// How engine code asks the user something or tells them about a problem. The player answers
// with message boxes on the main thread; the command line and tests answer with plain code.
// Messages come as results, laid out by the one who shows them (RenderResult).
#pragma once

#include "infra/Result.h"

#include <string>

namespace korvant {

class IUserPrompt {
public:
    virtual ~IUserPrompt() = default;
    virtual void ShowError(const std::string& title, const TResult& message) = 0;
    virtual void ShowWarning(const std::string& title, const TResult& message) = 0;
    // True for "Yes".
    virtual bool AskYesNo(const std::string& title, const TResult& question) = 0;
};

} // namespace korvant
