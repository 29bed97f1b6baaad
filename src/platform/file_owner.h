#pragma once

#include <filesystem>

namespace vantorelle::platform {

// Gives `to` the owner and group of `from` where this process may set them: both as root, the
// group alone where the user belongs to it, nothing otherwise. Fits files::OwnerCopier.
void CopyOwner(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vantorelle::platform
