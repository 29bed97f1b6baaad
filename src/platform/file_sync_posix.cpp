#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_sync.h"

namespace vantorelle::platform {
namespace {

bool SyncFile(std::FILE* file) {
  return SyncDescriptor(::fileno(file));
}

void SyncFolder(const std::filesystem::path& folder) {
  // The rename is an entry of the folder: synced, it lasts as the data do.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

bool SyncDescriptor(int fd) {
  while (::fsync(fd) != 0) {
    // A pipe, a terminal or a device that cannot be synced holds nothing to lose.
    if (errno == EINVAL || errno == EROFS || errno == ENOTSUP) return true;
    if (errno != EINTR) return false;
  }
  return true;
}

void SyncFolderOf(const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  SyncFolder(folder.empty() ? std::filesystem::path(".") : folder);
}

files::Durability DurableWrites() {
  return {SyncFile, SyncFolder};
}

}  // namespace vantorelle::platform
