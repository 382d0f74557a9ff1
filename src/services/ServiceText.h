// The line-based texts of the update server (update and firmware descriptions, autorun.inf).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvant {

// The lines of `text`, split at CR and at LF (so CR LF gives an empty line between).
inline std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
            lines.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return lines;
}

} // namespace korvant
