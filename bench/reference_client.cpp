// The bare reference client of the read benchmark: a plain termios loop doing the exchange
// the programmer does for a chip read (handshake, "Read0000\n", one 'c' per byte, closing line
// feeds and the release pause), with the same pauses, and nothing else.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

int fd = -1;
unsigned char last = 0;

void Spin(double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
  }
}
void WaitTicks(int n) {
  Spin(n * 8.381e-7);
}
void Send(unsigned char b) {
  (void)!::write(fd, &b, 1);
}
unsigned char Read() {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 50) > 0) {
    unsigned char b;
    if (::read(fd, &b, 1) == 1) last = b;
  }
  return last;
}
unsigned char Text(const std::string& t) {
  for (char c : t) {
    Send(static_cast<unsigned char>(c));
    WaitTicks(200);
  }
  return Read();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: reference-client TTY DEVICECMD SIZECMD BYTES\n");
    return 2;
  }
  fd = ::open(argv[1], O_RDWR | O_NOCTTY);
  if (fd < 0) return 1;
  termios t{};
  ::tcgetattr(fd, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(fd, TCSANOW, &t);
  ::tcflush(fd, TCIOFLUSH);
  const std::string device = std::string(argv[2]) + "\n";
  const std::string size = std::string(argv[3]) + "\n";
  const long bytes = std::atol(argv[4]);
  WaitTicks(1000);
  for (int i = 0; i < 4; ++i) {
    Send('\n');
    Read();
  }
  Text("Vers\n");
  WaitTicks(1000);
  Read();
  for (int i = 0; i < 5; ++i) {
    Send('c');
    Read();
  }
  for (int i = 0; i < 3; ++i) {
    Send('\n');
    Read();
  }
  Text("Vers\n");
  WaitTicks(10000);
  for (int i = 0; i < 6; ++i) {
    Send('c');
    Read();
  }
  for (int i = 0; i < 3; ++i) {
    Send('\n');
    Read();
  }
  for (const std::string& c : {device, std::string("U12V\n"), size}) {
    Text(c);
    Send('\n');
    Read();
  }
  Text("Read0000\n");
  unsigned long sum = 0;
  for (long i = 0; i < bytes; ++i) {
    sum += Read();
    Send('c');
  }
  for (int i = 0; i < 5; ++i) Text("\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  ::close(fd);
  std::printf("%lu\n", sum);
  return 0;
}
