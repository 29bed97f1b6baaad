#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace vantorelle::settings {

// A typed key/value store with the registry's semantics: value names compared without case,
// 32-bit numbers and strings kept apart. Serialised in the registry export format (REGEDIT4).
class SettingsStore {
 public:
  enum class Type { Number, String, Other };

  struct Value {
    std::string name;  // as first written
    Type type = Type::Number;
    std::uint32_t number = 0;
    std::string text;  // the string, or the raw data text of another type
  };

  // A read: the value, or the error text "Invalid data type for '%s'".
  template <typename T>
  struct Read {
    T value{};
    std::string error;
    bool ok() const { return error.empty(); }
  };

  bool ValueExists(std::string_view name) const { return Find(name) != nullptr; }
  Read<std::int32_t> ReadInteger(std::string_view name) const;
  Read<std::string> ReadString(std::string_view name) const;
  void WriteInteger(std::string_view name, std::int32_t value);
  void WriteString(std::string_view name, std::string_view value);
  void WriteOther(std::string_view name, std::string_view rawData);  // for tests and parsing

  const std::vector<Value>& values() const { return values_; }

  // REGEDIT4 text of the key: header, key line, one line per value.
  std::string Serialize() const;
  // Parses a REGEDIT4 text. Lines that cannot be understood are skipped and counted, so a
  // damaged file never loses the values that are still readable.
  static SettingsStore Parse(std::string_view text, std::size_t* damagedLines = nullptr);

  static constexpr std::string_view KeyPath = "HKEY_CURRENT_USER\\Software\\Vantorelle\\Ostrel";

 private:
  const Value* Find(std::string_view name) const;
  Value& Slot(std::string_view name);

  std::vector<Value> values_;
  // Each value's place in values_, by its name in lower case: a file of many values loads in
  // linear time.
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace vantorelle::settings
