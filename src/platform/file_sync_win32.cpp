#include <io.h>
#include <windows.h>

#include "platform/file_sync.h"

namespace vantorelle::platform {
namespace {

bool SyncFile(std::FILE* file) {
  return SyncDescriptor(_fileno(file));
}

}  // namespace

bool SyncDescriptor(int fd) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) return false;
  // A console or a pipe cannot be flushed and holds nothing to lose.
  return FlushFileBuffers(handle) != 0 || GetFileType(handle) != FILE_TYPE_DISK;
}

// NTFS journals a new entry with its folder: nothing to sync.
void SyncFolderOf(const std::string&) {}

files::Durability DurableWrites() {
  // A rename on NTFS is journalled with its folder: the folder needs no sync of its own.
  return {SyncFile, nullptr};
}

}  // namespace vantorelle::platform
