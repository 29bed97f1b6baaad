#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vantorelle::files {

// Carries a file's owner and group over to its replacement where the process may set them.
// Owner and group are beyond std::filesystem, so the programs hand in the platform's version;
// without one only the permission bits are carried over.
using OwnerCopier = void (*)(const std::filesystem::path& from, const std::filesystem::path& to);

enum class WriteResult { Ok, OpenFailed, WriteFailed };

struct WriteReport {
  WriteResult result = WriteResult::Ok;
  std::string reason;    // the system's words for a failure
  bool inPlace = false;  // written in place: a write failure may have cut the old contents
  bool oldKept = false;  // a file of that name existed and is as it was
};

// Replaces a file's contents and nothing else about it.
// - A symbolic link is written through: the link stays, the file it points at gets the data.
// - A regular file is replaced through a temporary file in its folder (short name, created
//   exclusively), checked at every write, the flush and the close, given the old file's
//   permission bits (and owner and group through copyOwner), then renamed over it. A failed
//   save leaves the old file as it was and no temporary file behind.
// - A file with several hard links, a file in a folder where no temporary file can be made,
//   and a device are written in place; write errors are still reported.
// - A file this process may not write, and a folder, are refused with OpenFailed, unchanged.
WriteReport WriteFileAtomically(const std::filesystem::path& target, std::string_view data,
                                OwnerCopier copyOwner = nullptr);

}  // namespace vantorelle::files
