// Writing a file so that its name never holds a partial file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace zopra {

// Writes Bytes to a new temporary file in Target's folder, flushes it and
// renames it over Target. An existing Target keeps its permissions, and a
// symbolic link is followed so that the file it names is replaced. On any
// failure Target is untouched, the temporary file is removed, and Why gets
// the reason.
bool WriteFileAtomic(const std::filesystem::path& Target, std::span<const uint8_t> Bytes,
                     std::string* Why = nullptr);

}  // namespace zopra
