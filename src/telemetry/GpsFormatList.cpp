/*
 * Builds the format lists from two fixed registration tables: the order in which the loader tries
 * formats, and the order offered when saving. Each entry pairs a class name with a factory
 * function. CreateFrom calls each non-null factory in table order and returns owning pointers, so
 * every call gives fresh instances with their own per-load state. ExportFormats keeps one export
 * list for the whole process, built the first time it is asked for. The CSV class is made through
 * template arguments that pick GPS and G-sensor content, so one class fills several export
 * entries.
 */
#include "telemetry/GpsFormatList.h"

#include "telemetry/formats/Gps_CSV.h"
#include "telemetry/formats/Gps_CamBox.h"
#include "telemetry/formats/Gps_Chelong.h"
#include "telemetry/formats/Gps_DOD.h"
#include "telemetry/formats/Gps_DatDOD.h"
#include "telemetry/formats/Gps_DatSamoon.h"
#include "telemetry/formats/Gps_Digma.h"
#include "telemetry/formats/Gps_Eagle.h"
#include "telemetry/formats/Gps_GPRMC.h"
#include "telemetry/formats/Gps_GPX.h"
#include "telemetry/formats/Gps_GoPro.h"
#include "telemetry/formats/Gps_HDW.h"
#include "telemetry/formats/Gps_KML.h"
#include "telemetry/formats/Gps_Kovd.h"
#include "telemetry/formats/Gps_LB.h"
#include "telemetry/formats/Gps_LogDOD.h"
#include "telemetry/formats/Gps_LogDS10.h"
#include "telemetry/formats/Gps_LogDVR.h"
#include "telemetry/formats/Gps_Lukas.h"
#include "telemetry/formats/Gps_MAP.h"
#include "telemetry/formats/Gps_MAPStr.h"
#include "telemetry/formats/Gps_MagicEye.h"
#include "telemetry/formats/Gps_NMEA.h"
#include "telemetry/formats/Gps_PLT.h"
#include "telemetry/formats/Gps_PTEKD.h"
#include "telemetry/formats/Gps_Panorama.h"
#include "telemetry/formats/Gps_RoadHawk.h"
#include "telemetry/formats/Gps_RoadLine.h"
#include "telemetry/formats/Gps_SRT.h"
#include "telemetry/formats/Gps_Samoon.h"
#include "telemetry/formats/Gps_TXT.h"
#include "telemetry/formats/Gps_TxtVIOFO.h"

namespace korvant {

namespace {
// One factory per format class, so that a table entry is a plain function pointer and the tables
// can be constexpr.
template <typename T> std::unique_ptr<IGpsInfoFormat> Make() {
    return std::make_unique<T>();
}
// CSV takes its content choice as constructor arguments. The template turns each choice into its
// own argument-free factory that matches TGpsFormatFactory; for example, MakeCsv<true, false>
// makes a CSV format of GPS fixes only.
template <bool WithGps, bool WithSensor> std::unique_ptr<IGpsInfoFormat> MakeCsv() {
    return std::make_unique<TGpsFormat_CSV>(WithGps, WithSensor);
}

// The order decides which format wins a file that several could read: keep it, and put a new
// format into its own slot. A format other programs write is marked Exchange by the format itself.
constexpr TGpsFormatRegistration Registrations[] = {
    {"TGpsFormat_Kovd", &Make<TGpsFormat_Kovd>},
    {"TGpsFormat_GPX", &Make<TGpsFormat_GPX>},
    {"TGpsFormat_KML", &Make<TGpsFormat_KML>},
    {"TGpsFormat_DOD", &Make<TGpsFormat_DOD>},
    {"TGpsFormat_Panorama", &Make<TGpsFormat_Panorama>},
    {"TGpsFormat_Digma", &Make<TGpsFormat_Digma>},
    {"TGpsFormat_MAP", &Make<TGpsFormat_MAP>},
    {"TGpsFormat_MAPStr", &Make<TGpsFormat_MAPStr>},
    {"TGpsFormat_Samoon", &Make<TGpsFormat_Samoon>},
    {"TGpsFormat_Eagle", &Make<TGpsFormat_Eagle>},
    {"TGpsFormat_PTEKD", &Make<TGpsFormat_PTEKD>},
    {"TGpsFormat_HDW", &Make<TGpsFormat_HDW>},
    {"TGpsFormat_MagicEye", &Make<TGpsFormat_MagicEye>},
    {"TGpsFormat_RoadLine", &Make<TGpsFormat_RoadLine>},
    {"TGpsFormat_RoadHawk", &Make<TGpsFormat_RoadHawk>},
    {"TGpsFormat_CamBox", &Make<TGpsFormat_CamBox>},
    {"TGpsFormat_LB", &Make<TGpsFormat_LB>},
    {"TGpsFormat_DatDOD", &Make<TGpsFormat_DatDOD>},
    {"TGpsFormat_LogDS10", &Make<TGpsFormat_LogDS10>},
    {"TGpsFormat_Lukas", &Make<TGpsFormat_Lukas>},
    {"TGpsFormat_Chelong", &Make<TGpsFormat_Chelong>},
    {"TGpsFormat_PLT", &Make<TGpsFormat_PLT>},
    {"TGpsFormat_LogDOD", &Make<TGpsFormat_LogDOD>},
    {"TGpsFormat_LogDVR", &Make<TGpsFormat_LogDVR>},
    {"TGpsFromat_TXT", &Make<TGpsFromat_TXT>},
    {"TGpsFormat_TxtVIOFO", &Make<TGpsFormat_TxtVIOFO>},
    {"TGpsFormat_DatSamoon", &Make<TGpsFormat_DatSamoon>},
    {"TGpsFormat_NMEA", &Make<TGpsFormat_NMEA>},
    {"TGpsFormat_GPRMC", &Make<TGpsFormat_GPRMC>},
    {"TGpsFormat_SRT", &Make<TGpsFormat_SRT>},
    // Beyond the recorders' own formats: action cameras used as recorders.
    {"TGpsFormat_GoPro", &Make<TGpsFormat_GoPro>},
    // Tables of other programs and of our own export: an exchange format, so after every
    // recorder's format.
    {"TGpsFormat_CSV", &MakeCsv<true, true>},
};
// Adding or removing a slot stops compiling until this count is changed too, which keeps any
// change to the trying order deliberate.
static_assert(std::size(Registrations) == 32);

// Saving offers these in this order; the three CSV entries are one class with different contents
// (GPS and G-sensor, GPS only, G-sensor only).
constexpr TGpsFormatRegistration ExportRegistrations[] = {
    {"TGpsFormat_KML", &Make<TGpsFormat_KML>}, {"TGpsFormat_PLT", &Make<TGpsFormat_PLT>},
    {"TGpsFormat_GPX", &Make<TGpsFormat_GPX>}, {"TGpsFormat_DatDOD", &Make<TGpsFormat_DatDOD>},
    {"TGpsFormat_CSV", &MakeCsv<true, true>},  {"TGpsFormat_CSV", &MakeCsv<true, false>},
    {"TGpsFormat_CSV", &MakeCsv<false, true>}, {"TGpsFormat_SRT", &Make<TGpsFormat_SRT>},
};
// The same guard for the save list: three CSV entries plus five other formats give eight.
static_assert(std::size(ExportRegistrations) == 8);

// Slots with a null Create are skipped, so the result can be shorter than the table, and a
// format's index in it need not match its slot.
TGpsInfoFormats CreateFrom(std::span<const TGpsFormatRegistration> registrations) {
    TGpsInfoFormats formats;
    for (const auto& registration : registrations)
        if (registration.Create) formats.push_back(registration.Create());
    return formats;
}
} // namespace

// The table itself, null slots included, unlike the instance list that CreateGpsInfoFormats
// returns.
std::span<const TGpsFormatRegistration> GpsFormatRegistrations() {
    return Registrations;
}

std::span<const TGpsFormatRegistration> ExportFormatRegistrations() {
    return ExportRegistrations;
}

TGpsInfoFormats CreateGpsInfoFormats() {
    return CreateFrom(Registrations);
}

TGpsInfoFormats CreateExportFormats() {
    return CreateFrom(ExportRegistrations);
}

// A function-local static is initialised once, thread-safely under the language's rules, and kept
// until exit. Its instances are shared by every caller, so two exports through the same format
// must not run at once.
const TGpsInfoFormats& ExportFormats() {
    static const TGpsInfoFormats formats = CreateExportFormats();
    return formats;
}

} // namespace korvant
