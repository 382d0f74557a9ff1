// The answers a window test gives to the engine's questions, and the messages it was shown.
#pragma once

#include "infra/Result.h"
#include "infra/Translate.h"
#include "infra/UserPrompt.h"

#include <mutex>
#include <string>
#include <vector>

namespace korvant::test {

// The windows' texts in English.
inline void LoadEnglish() {
    // The function-local static is initialised only on the first call. The comma expression runs
    // both calls and then yields true.
    static const bool loaded = (LoadLanguages(), SetCurrentLanguage(EnglishLanguageIndex()), true);
    (void)loaded;
}

// Records every message with a kind prefix and answers each AskYesNo with Answer. All access to
// the record is under lock_, so it can be called from more than one thread.
class TScriptedPrompt : public IUserPrompt {
public:
    explicit TScriptedPrompt(bool answer = true) : Answer(answer) { LoadEnglish(); }
    void ShowError(const std::string&, const TResult& message) override { Add("error: ", message); }
    void ShowWarning(const std::string&, const TResult& message) override { Add("warning: ", message); }
    bool AskYesNo(const std::string&, const TResult& question) override {
        Add("question: ", question);
        return Answer;
    }
    // Returns a copy taken under the lock, so callers never read seen_ while Add appends.
    std::vector<std::string> Seen() {
        std::lock_guard<std::mutex> guard(lock_);
        return seen_;
    }
    // Each message ends with "\n", so tests can search the joined text with find.
    std::string All() {
        std::string all;
        for (const std::string& line : Seen())
            all += line + "\n";
        return all;
    }
    bool Answer;

private:
    void Add(const char* kind, const TResult& message) {
        std::lock_guard<std::mutex> guard(lock_);
        seen_.push_back(kind + RenderResult(message, " "));
    }
    std::mutex lock_;
    std::vector<std::string> seen_;
};

} // namespace korvant::test
