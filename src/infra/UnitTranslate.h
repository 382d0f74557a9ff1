// Lookup of visible texts by key in the current language.
#pragma once

#include <string>
#include <string_view>

namespace korvant {

// The text of `key` in the current language, else of `altKey`, else the key itself.
std::string Translate(std::string_view key, std::string_view altKey = {});

} // namespace korvant
