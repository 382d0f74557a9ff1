// Lengths and speeds in the units the user may choose to see.
#pragma once

namespace korvant {

constexpr double KilometresPerMile = 1.609344;
constexpr double MetresPerFoot = 0.3048;

} // namespace korvant
