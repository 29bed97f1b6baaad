#include "platform/posix_serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/device_lock.h"
#include "platform/line_settings.h"

namespace vantorelle::platform {

std::optional<core::Failure> PosixSerialPort::open(const std::string& path) {
  close();
  path_ = path;
  const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A device this port had open earlier in the run and that is gone now went away.
    const int error = errno;
    return core::Failure{path_ == openedBefore_ && DeviceGone(error) ? GoneLineText(path_, true)
                                                                     : OpenErrorText(path_, error)};
  }
  // Exclusive: no second program on the same line, and not a port another one holds.
  std::string reason;
  if (!::isatty(fd)) {
    reason = "not a serial device";
  } else if (const auto held = LockDevice(fd)) {
    reason = held->detail;
  } else if (::ioctl(fd, TIOCEXCL) != 0) {
    reason = std::strerror(errno);
  }
  if (!reason.empty()) {
    ::close(fd);
    return core::Failure{path_ + ": " + reason};
  }
  fd_ = fd;
  openedBefore_ = path_;
  haveSaved_ = ::tcgetattr(fd_, &saved_) == 0;
  return std::nullopt;
}

std::string PosixSerialPort::configure(std::int32_t readTimeoutMs) {
  timeoutMs_ = readTimeoutMs;
  if (fd_ < 0) return {};
  // A port that refuses the settings still counts as open; what it refused is told when the
  // board does not answer. A device that is gone is told as such, not as a refused rate.
  std::string problem;
  ::termios tio{};
  if (::tcgetattr(fd_, &tio) != 0 && DeviceGone(errno)) return GoneLineText(path_, false);
  if (::tcgetattr(fd_, &tio) == 0) {
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
    tio.c_cflag |= CS8;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    (void)::tcsetattr(fd_, TCSANOW, &tio);
  }
  if (const int error = SetCustomRate(fd_, 56700); DeviceGone(error)) {
    problem = GoneLineText(path_, false);
  } else if (error != 0) {
    problem = "the adapter on " + path_ +
              " does not take 56700 baud: use an adapter that does, or check its driver";
  }
  SetLowLatency(fd_);
  ::tcflush(fd_, TCIOFLUSH);  // nothing left over from an earlier exchange
  return problem;
}

void PosixSerialPort::restoreLineState() {
  if (fd_ >= 0 && haveSaved_) (void)::tcsetattr(fd_, TCSANOW, &saved_);
}

void PosixSerialPort::sendByte(std::uint8_t byte) {
  if (fd_ < 0) return;
  for (;;) {
    const ssize_t n = ::write(fd_, &byte, 1);
    if (n == 1) return;
    if (n < 0 && errno != EINTR && errno != EAGAIN) return;
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, timeoutMs_) <= 0) return;
  }
}

std::optional<std::uint8_t> PosixSerialPort::readByte() {
  if (fd_ < 0) return std::nullopt;
  std::uint8_t byte = 0;
  // Waits in the kernel: a byte wakes poll() at once, so looking at the line busily gains
  // nothing and takes the processor from other boards and from the terminal's driver.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
  for (;;) {
    const ssize_t n = ::read(fd_, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno != EAGAIN && errno != EINTR) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now() + std::chrono::microseconds(999));
    if (left.count() <= 0) return std::nullopt;  // the read time-out
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return std::nullopt;
    if (ready > 0 && !(p.revents & POLLIN)) return std::nullopt;  // hang-up or error
  }
}

std::size_t PosixSerialPort::discardInput() {
  if (fd_ < 0) return 0;
  std::size_t dropped = 0;
  std::uint8_t chunk[256];
  for (;;) {
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      dropped += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return dropped;  // nothing more waiting (EAGAIN), or the line is gone
    }
  }
}

void PosixSerialPort::close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
}

}  // namespace vantorelle::platform
