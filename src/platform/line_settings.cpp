#include "platform/line_settings.h"

#ifdef __linux__
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <linux/serial.h>

extern "C" int ioctl(int fd, unsigned long request, ...);
#endif

#include <cerrno>

namespace vantorelle::platform {

int SetCustomRate(int fd, unsigned rate) {
#ifdef __linux__
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return errno;
  tio.c_cflag &= ~CBAUD;
  tio.c_cflag |= BOTHER;
  tio.c_ispeed = rate;
  tio.c_ospeed = rate;
  if (ioctl(fd, TCSETS2, &tio) != 0) return errno;
  // What the driver made of it.
  struct termios2 set {};
  if (ioctl(fd, TCGETS2, &set) != 0) return errno;
  const unsigned got = set.c_ospeed;
  return got * 50 >= rate * 49 && got * 50 <= rate * 51 ? 0 : EINVAL;
#else
  (void)fd;
  (void)rate;
  return 0;
#endif
}

void SetLowLatency(int fd) {
#ifdef __linux__
  serial_struct serial{};
  if (ioctl(fd, TIOCGSERIAL, &serial) == 0) {
    serial.flags |= ASYNC_LOW_LATENCY;
    (void)ioctl(fd, TIOCSSERIAL, &serial);
  }
#else
  (void)fd;
#endif
}

}  // namespace vantorelle::platform
