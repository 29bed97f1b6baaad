#include "platform/file_owner.h"

#include <sys/stat.h>
#include <unistd.h>

namespace vantorelle::platform {

void CopyOwner(const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return;
  if (::chown(to.c_str(), st.st_uid, st.st_gid) == 0) return;
  (void)::chown(to.c_str(), static_cast<uid_t>(-1), st.st_gid);
}

}  // namespace vantorelle::platform
