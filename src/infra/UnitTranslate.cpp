#include "infra/UnitTranslate.h"

namespace korvant {

// Until the language tables are loaded every key is its own English text.
std::string Translate(std::string_view key, std::string_view /*altKey*/) { return std::string(key); }

} // namespace korvant
