/*
 * Builds the port list from sysfs, without opening any of the devices. Each tty entry passes
 * through filters for its device link and, when it is not on USB, its UART type; what remains gets
 * a description and is sorted. Files and folders that cannot be read produce no error, only a
 * missing entry or a fallback text.
 */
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

// The USB device above an interface: the nearest folder upwards with a "product" file.
std::string UsbDescription(const fs::path& device) {
  fs::path at = device;
  // The climb starts at the device folder itself and looks at four levels at most: from
  // 1-2/1-2:1.0/ttyUSB0 the product file is found on the third, 1-2.
  for (int up = 0; up < 4 && !at.empty() && at != at.root_path(); ++up, at = at.parent_path()) {
    const std::string product = FirstLine(at / "product");
    if (product.empty()) continue;
    const std::string maker = FirstLine(at / "manufacturer");
    // A product text that already names its maker is not given the name twice.
    return maker.empty() || product.find(maker) != std::string::npos ? product
                                                                     : maker + " " + product;
  }
  return "USB serial adapter";
}

}  // namespace

std::vector<SerialPortInfo> ListSerialPorts() {
  std::vector<SerialPortInfo> ports;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/sys/class/tty", ec)) {
    const std::string name = entry.path().filename().string();
    const fs::path deviceLink = entry.path() / "device";
    if (!fs::exists(deviceLink, ec)) continue;  // a virtual terminal, a pseudo-terminal
    const fs::path device = fs::canonical(deviceLink, ec);
    if (ec) continue;
    SerialPortInfo info;
    info.path = "/dev/" + name;
    info.usb = device.string().find("/usb") != std::string::npos;
    if (info.usb) {
      info.description = UsbDescription(device);
    } else {
      // The serial driver lists ports without a UART behind them as type 0.
      const std::string type = FirstLine(entry.path() / "type");
      // An empty type means the entry has no such file, so it is left out as well.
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
