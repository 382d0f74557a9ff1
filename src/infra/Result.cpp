/*
 * Builds TResult messages out of translation keys, literal texts and named fields, then renders
 * them by translating each key and filling its "%name%" markers. Key() returns the first non-empty
 * key found. RenderLines produces one string per line, and RenderResult joins them with the
 * separator it is given.
 */
#include "infra/Result.h"

#include "infra/Translate.h"

namespace korvant {

TResult TResult::Error(std::string key, std::string text) {
    TResult result;
    // Each line is a vector of pieces. Error starts one line holding one piece, so Ok() is false
    // even when key and text are both empty.
    result.lines_.push_back({{std::move(key), std::move(text)}});
    return result;
}

TResult TResult::Plain(std::string text) {
    // Plain's line has an empty key, so Key() passes over it.
    return Error({}, std::move(text));
}

TResult TResult::Cancel() {
    TResult result;
    result.cancelled_ = true;
    return result;
}

TResult& TResult::Line(std::string key, std::string text) {
    lines_.push_back({{std::move(key), std::move(text)}});
    return *this;
}

TResult& TResult::Append(std::string key, std::string text) {
    // With no lines yet, Append opens the first line, so it needs no earlier Line call.
    if (lines_.empty()) return Line(std::move(key), std::move(text));
    lines_.back().push_back({std::move(key), std::move(text)});
    return *this;
}

TResult& TResult::Text(std::string text) {
    return Line({}, std::move(text));
}

TResult& TResult::Blank() {
    return Line({}, {});
}

TResult& TResult::Field(std::string name, std::string text) {
    fields_.push_back({std::move(name), std::move(text), {}});
    return *this;
}

TResult& TResult::FieldKeys(std::string name, std::vector<std::string> keys) {
    fields_.push_back({std::move(name), {}, std::move(keys)});
    return *this;
}

const std::string& TResult::Key() const {
    // A function-local static gives a lasting empty string to return by reference when no key is
    // found.
    static const std::string none;
    for (const TMessageLine& line : lines_)
        for (const TMessagePiece& piece : line)
            if (!piece.Key.empty()) return piece.Key;
    return none;
}

namespace {
std::string FieldValue(const TMessageField& field) {
    if (field.Keys.empty()) return field.Text;
    std::string value;
    for (const std::string& key : field.Keys)
        value += (value.empty() ? "" : ", ") + Translate(key);
    return value;
}

// A key's text with its fields filled in; on the first key's line a field its text does not show
// is added after ": ", so that no value is lost in a language that leaves the marker out.
std::string KeyText(const std::string& key, const std::vector<TMessageField>& fields, bool caseLine) {
    std::string text = Translate(key);
    for (const TMessageField& field : fields) {
        const std::string marker = "%" + field.Name + "%";
        // Only the first occurrence of each marker is replaced.
        if (const size_t at = text.find(marker); at != std::string::npos)
            text.replace(at, marker.size(), FieldValue(field));
        else if (caseLine)
            text += ": " + FieldValue(field);
    }
    return text;
}
} // namespace

std::vector<std::string> RenderLines(const TResult& result) {
    std::vector<std::string> lines;
    lines.reserve(result.Lines().size());
    // This stays true only until the first key piece is rendered. So unplaced fields are appended
    // only to that key's text, e.g. "File not found" with a name field gives "File not found:
    // a.txt".
    bool caseLine = true;
    for (const TMessageLine& line : result.Lines()) {
        std::string text;
        for (const TMessagePiece& piece : line) {
            if (!piece.Key.empty()) {
                text += KeyText(piece.Key, result.Fields(), caseLine);
                caseLine = false;
            }
            text += piece.Text;
        }
        lines.push_back(std::move(text));
    }
    return lines;
}

std::string RenderResult(const TResult& result, std::string_view lineBreak) {
    std::string text;
    bool first = true;
    for (const std::string& line : RenderLines(result)) {
        if (!first) text += lineBreak;
        text += line;
        first = false;
    }
    return text;
}

} // namespace korvant
