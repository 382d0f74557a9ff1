// A visible text of the windows by its translation key, as Qt shows it.
#pragma once

#include "infra/Translate.h"

#include <QString>
#include <string_view>

namespace korvant {

inline QString Tr(std::string_view key) {
    return QString::fromStdString(Translate(key)).replace("\r\n", "\n");
}

} // namespace korvant
