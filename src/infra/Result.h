// What an engine operation reports: success, cancellation, or a message that the front end renders
// in the current language. The engine names texts by their translation keys and never lays them
// out: a message is a list of lines, and the window joins them with line breaks while the command
// line joins them with spaces.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvant {

// A piece of a line: the text of `Key` (when set) followed by the literal `Text` (a name, ":").
struct TMessagePiece {
    std::string Key;
    std::string Text;
};
using TMessageLine = std::vector<TMessagePiece>;

// A "%name%" field in the texts of a message's keys: a literal, or the texts of keys joined by ", ".
struct TMessageField {
    std::string Name;
    std::string Text;
    std::vector<std::string> Keys;
};

class TResult {
public:
    TResult() = default; // success

    // A failure whose first line is the text of `key`, followed by `text`.
    static TResult Error(std::string key, std::string text = {});
    // A failure whose first line is a literal text (a system error, a file name).
    static TResult Plain(std::string text);
    // Stopped on the user's word; no message.
    static TResult Cancel();

    // Further lines of a failure.
    TResult& Line(std::string key, std::string text = {});
    TResult& Text(std::string text);
    TResult& Blank();
    // One more piece on the last line.
    TResult& Append(std::string key, std::string text = {});
    TResult& Field(std::string name, std::string text);
    TResult& FieldKeys(std::string name, std::vector<std::string> keys);

    bool Ok() const { return !cancelled_ && lines_.empty(); }
    explicit operator bool() const { return Ok(); }
    bool Cancelled() const { return cancelled_; }
    // The key that names the case: that of the first line with one; empty when there is none.
    const std::string& Key() const;
    const std::vector<TMessageLine>& Lines() const { return lines_; }
    const std::vector<TMessageField>& Fields() const { return fields_; }

private:
    std::vector<TMessageLine> lines_;
    std::vector<TMessageField> fields_;
    bool cancelled_ = false;
};

// The message's lines in the current language, fields filled in.
std::vector<std::string> RenderLines(const TResult& result);
// The lines joined by `lineBreak`: "\r\n" for a message box, " " for one terminal line.
std::string RenderResult(const TResult& result, std::string_view lineBreak = "\r\n");

} // namespace korvant
