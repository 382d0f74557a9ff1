// Whether a recording given for repair is broken at all: an intact recording must never be
// rewritten by a repair.
#pragma once

#include <filesystem>

namespace korvant {

// True when the file's own index (its movie atom's sample tables, or its movie fragments)
// covers its media data to within one GOP of its end.
bool OpensAsIntactRecording(const std::filesystem::path& file);

} // namespace korvant
