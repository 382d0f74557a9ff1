// The tracks a tool window hands to the map for its route preview.
#pragma once

#include "telemetry/MovingInfo.h"

#include <memory>
#include <vector>

namespace korvant {

using TRouteModels = std::vector<std::shared_ptr<const TMovingInfo>>;

} // namespace korvant
