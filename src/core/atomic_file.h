#pragma once

#include <filesystem>
#include <string_view>

namespace vantorelle::core {

// Writes data to a temporary file in the target's folder, checks every write, the flush and
// the close, then renames it over the target. On any failure the temporary file is removed and
// the target keeps its former content.
enum class WriteResult { Ok, OpenFailed, WriteFailed };
WriteResult WriteFileAtomically(const std::filesystem::path& target, std::string_view data);

}  // namespace vantorelle::core
