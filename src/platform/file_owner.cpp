#include "platform/file_owner.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vantorelle::platform {

void CopyOwner([[maybe_unused]] const std::filesystem::path& from,
               [[maybe_unused]] const std::filesystem::path& to) {
#ifndef _WIN32
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return;
  if (::chown(to.c_str(), st.st_uid, st.st_gid) == 0) return;
  // Not the owner's to give away: the group at least, where this user belongs to it. A file
  // that keeps the saver's group is still saved.
  if (::chown(to.c_str(), static_cast<uid_t>(-1), st.st_gid) != 0) return;
#endif
  // On Windows a file replaced by a rename takes the folder's inherited permissions, as a
  // newly written file would.
}

}  // namespace vantorelle::platform
