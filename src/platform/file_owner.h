#pragma once

#include <filesystem>
#include <string_view>

namespace vantorelle::platform {

// Gives `to` the owner and group of `from` where this process may set them: both as root, the
// group alone where the user belongs to it, nothing otherwise. Fits files::OwnerCopier.
void CopyOwner(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes a new file that only its owner may read (a secret key): created exclusively, never
// over an existing file, with the permission bits 0600 (on Windows a protected access list
// that grants this user alone). False when it could not be written whole; nothing is left
// behind then.
bool WritePrivateFile(const std::filesystem::path& path, std::string_view text);

}  // namespace vantorelle::platform
