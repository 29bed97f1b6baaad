#include "platform/device_lock.h"

#include <sys/file.h>

#include <cerrno>
#include <cstring>

namespace vantorelle::platform {

std::optional<core::Failure> LockDevice(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::nullopt;
  return core::Failure{errno == EWOULDBLOCK ? "in use by another program" : std::strerror(errno)};
}

std::string OpenErrorText(const std::string& path, int error) {
  std::string text = path + ": " + std::strerror(error);
  if (error == EACCES || error == EPERM)
    text +=
        " (add your user to the dialout group: sudo usermod -aG dialout $USER, then log in again)";
  return text;
}

bool DeviceGone(int error) {
  return error == ENODEV || error == ENXIO || error == EIO || error == ENOENT;
}

std::string GoneLineText(const std::string& path, bool opening) {
  return (opening ? path + ": it" : "the line " + path) +
         " went away during the run: its board or USB adapter was unplugged or lost power (or "
         "its emulator ended); plug it in again, see 'vantorelle-cli ports' for the name it "
         "comes back under, and run again";
}

}  // namespace vantorelle::platform
