#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/serial_ports.h"

namespace vantorelle::platform {
namespace fs = std::filesystem;

namespace {

// A missing or unreadable file gives an empty string, which the callers treat as no value.
std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The USB device above an interface, the nearest folder upwards with a "product" file: its
// maker, product and serial number, and the description made of the first two.
void DescribeUsb(const fs::path& device, SerialPortInfo& info) {
  fs::path at = device;
  for (int up = 0; up < 4 && !at.empty() && at != at.root_path(); ++up, at = at.parent_path()) {
    const std::string product = FirstLine(at / "product");
    if (product.empty()) continue;
    info.product = product;
    info.maker = FirstLine(at / "manufacturer");
    info.serial = FirstLine(at / "serial");
    info.description = info.maker.empty() || product.find(info.maker) != std::string::npos
                           ? product
                           : info.maker + " " + product;
    return;
  }
  info.description = "USB serial adapter";
}

}  // namespace

std::string AdapterIdentity(const std::string& devicePath, const std::string& byIdFolder) {
  std::error_code ec;
  const fs::path device = fs::weakly_canonical(devicePath, ec);
  if (ec) return {};
  for (const auto& entry : fs::directory_iterator(byIdFolder, ec)) {
    if (fs::canonical(entry.path(), ec) == device && !ec) return entry.path().filename().string();
  }
  return {};
}

std::vector<SerialPortInfo> ListSerialPorts() {
  return ListSerialPortsUnder("/sys/class/tty", "/dev", "/dev/serial/by-id");
}

std::vector<SerialPortInfo> ListSerialPortsUnder(const std::string& ttyClass,
                                                 const std::string& devFolder,
                                                 const std::string& byIdFolder) {
  std::vector<SerialPortInfo> ports;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(ttyClass, ec)) {
    const std::string name = entry.path().filename().string();
    const fs::path deviceLink = entry.path() / "device";
    if (!fs::exists(deviceLink, ec)) continue;  // a virtual terminal, a pseudo-terminal
    const fs::path device = fs::canonical(deviceLink, ec);
    if (ec) continue;
    SerialPortInfo info;
    info.path = (fs::path(devFolder) / name).string();
    info.usb = device.string().find("/usb") != std::string::npos;
    if (info.usb) {
      DescribeUsb(device, info);
      if (const std::string id = AdapterIdentity(info.path, byIdFolder); !id.empty())
        info.byId = (fs::path(byIdFolder) / id).string();
    } else {
      // The serial driver lists ports without a UART behind them as type 0.
      const std::string type = FirstLine(entry.path() / "type");
      if (type.empty() || type == "0") continue;
      info.description = "built-in serial port";
    }
    ports.push_back(std::move(info));
  }
  std::sort(ports.begin(), ports.end(),
            [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.path < b.path; });
  return ports;
}

// Asks the file system and not the list, so a link to a device counts too.
bool SerialDeviceExists(const std::string& path, const std::vector<SerialPortInfo>&) {
  std::error_code ec;
  return fs::exists(path, ec);
}

}  // namespace vantorelle::platform
