#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorelle::link {

// The devices that the board's port names open ("COM1" -> "/dev/ttyUSB0"): a name pointed at a
// path for the rest of the run (the command line's --port PATH, the window's Configs tab), else
// what the lookup given at construction says (the settings store, the environment, the
// system's default), else the name itself.
class PortMap {
 public:
  using Lookup = std::function<std::string(std::string_view name)>;
  PortMap() = default;
  explicit PortMap(Lookup lookup) : lookup_(std::move(lookup)) {}

  void point(std::string_view name, std::string path) {
    for (auto& [n, p] : pointed_) {
      if (n == name) {
        p = std::move(path);
        return;
      }
    }
    pointed_.emplace_back(std::string(name), std::move(path));
  }
  std::string resolve(std::string_view name) const {
    for (const auto& [n, p] : pointed_) {
      if (n == name) return p;
    }
    return lookup_ ? lookup_(name) : std::string(name);
  }

 private:
  Lookup lookup_;
  std::vector<std::pair<std::string, std::string>> pointed_;
};

}  // namespace vantorelle::link
