// How engine code asks the user something or tells them about a problem. The player answers
// with message boxes on the main thread; the command line and tests answer with plain code.
#pragma once

#include <string>

namespace korvant {

class IUserPrompt {
public:
    virtual ~IUserPrompt() = default;
    virtual void ShowError(const std::string& title, const std::string& text) = 0;
    virtual void ShowWarning(const std::string& title, const std::string& text) = 0;
    // True for "Yes".
    virtual bool AskYesNo(const std::string& title, const std::string& text) = 0;
};

} // namespace korvant
