#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace vantorelle::files {

// Carries a file's owner and group over to its replacement where the process may set them.
// Owner and group are beyond std::filesystem, so the programs hand in the platform's version;
// without one only the permission bits are carried over.
using OwnerCopier = void (*)(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes what was written survive a crash of the machine, not only of the program: the file's
// data before it is renamed into place, and the folder's entry after. Beyond std::filesystem,
// so the programs hand in the platform's (platform::DurableWrites); without them the data reach
// the disk when the system gets round to it.
struct Durability {
  bool (*syncFile)(std::FILE* file) = nullptr;  // false when the data could not be made durable
  void (*syncFolder)(const std::filesystem::path& folder) = nullptr;
};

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
// - With durability, the data are synced before the rename and the folder after it.
WriteReport WriteFileAtomically(const std::filesystem::path& target, std::string_view data,
                                OwnerCopier copyOwner = nullptr, Durability durability = {});

}  // namespace vantorelle::files
