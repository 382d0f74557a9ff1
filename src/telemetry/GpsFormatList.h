// The formats the loader tries, in their fixed order, and the formats tracks are saved in.
#pragma once

#include "telemetry/GpsFormat.h"

#include <span>

namespace korvant {

using TGpsFormatFactory = std::unique_ptr<IGpsInfoFormat> (*)();

struct TGpsFormatRegistration {
    const char* ClassName;
    TGpsFormatFactory Create; // null while the format is not part of the program yet
};

// All registration slots in trying order (gaps included), for tools and tests.
std::span<const TGpsFormatRegistration> GpsFormatRegistrations();
std::span<const TGpsFormatRegistration> ExportFormatRegistrations();

// One new instance of every available format, in trying order; the caller owns them.
TGpsInfoFormats CreateGpsInfoFormats();
// One new instance of every available export format, in the order shown when saving.
TGpsInfoFormats CreateExportFormats();
// The process-wide export list, created on first use and kept until exit. Its instances are not
// re-entrant: one export at a time per instance.
const TGpsInfoFormats& ExportFormats();

} // namespace korvant
