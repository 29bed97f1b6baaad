/*
 * Keeps typed values in the order they were first written, and turns that list into registry
 * export text and back. Reads go through Find and writes through Slot; both look up the
 * lower-cased name in index_, which holds the value's position in values_. Parse fills a new store
 * through the same Write methods a caller uses, so a name that comes twice in a file ends as one
 * value with the later data.
 */
#include "settings/settings_store.h"

#include <algorithm>
#include <cctype>

#include "core/format.h"
#include "core/text.h"

namespace vantorelle::settings {
namespace {

// Puts a backslash before each backslash and quote, the two characters Unquote treats specially:
// C:\A is written as "C:\\A".
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// Reads a quoted string starting at text[pos] == '"'; pos ends after the closing quote.
bool Unquote(std::string_view text, std::size_t& pos, std::string& out) {
  if (pos >= text.size() || text[pos] != '"') return false;
  out.clear();
  for (++pos; pos < text.size(); ++pos) {
    char c = text[pos];
    // The character after a backslash is taken as it is, so an escaped quote does not end the
    // string. A backslash at the very end has nothing to escape and fails.
    if (c == '\\') {
      if (++pos >= text.size()) return false;
      c = text[pos];
    } else if (c == '"') {
      ++pos;
      return true;
    }
    out += c;
  }
  return false;
}

}  // namespace

const SettingsStore::Value* SettingsStore::Find(std::string_view name) const {
  const auto it = index_.find(core::Lower(name));
  return it == index_.end() ? nullptr : &values_[it->second];
}

SettingsStore::Value& SettingsStore::Slot(std::string_view name) {
  // The size is taken before the new value is appended, so it is the index that value will get. An
  // existing entry keeps its first spelling. The returned reference holds only until another value
  // is added, which may move the vector.
  const auto [it, added] = index_.try_emplace(core::Lower(name), values_.size());
  if (!added) return values_[it->second];
  Value& value = values_.emplace_back();
  value.name = std::string(name);
  return value;
}

SettingsStore::Read<std::int32_t> SettingsStore::ReadInteger(std::string_view name) const {
  const Value* v = Find(name);
  // A missing name gives the same error as a wrong type; a caller that must tell them apart asks
  // ValueExists.
  if (v == nullptr || v->type != Type::Number) {
    return {0, core::Format("Invalid data type for '%.*s'", static_cast<int>(name.size()),
                            name.data())};
  }
  return {static_cast<std::int32_t>(v->number), {}};
}

SettingsStore::Read<std::string> SettingsStore::ReadString(std::string_view name) const {
  const Value* v = Find(name);
  if (v == nullptr || v->type != Type::String) {
    return {
        {},
        core::Format("Invalid data type for '%.*s'", static_cast<int>(name.size()), name.data())};
  }
  return {v->text, {}};
}

void SettingsStore::WriteInteger(std::string_view name, std::int32_t value) {
  Value& v = Slot(name);
  v.type = Type::Number;
  v.number = static_cast<std::uint32_t>(value);
  v.text.clear();
}

void SettingsStore::WriteString(std::string_view name, std::string_view value) {
  Value& v = Slot(name);
  v.type = Type::String;
  v.number = 0;
  v.text = std::string(value);
}

void SettingsStore::WriteOther(std::string_view name, std::string_view rawData) {
  Value& v = Slot(name);
  v.type = Type::Other;
  v.number = 0;
  v.text = std::string(rawData);
}

std::string SettingsStore::Serialize() const {
  std::string out = "REGEDIT4\n\n[";
  out += KeyPath;
  out += "]\n";
  for (const auto& v : values_) {
    out += Quote(v.name);
    out += '=';
    switch (v.type) {
      case Type::Number:
        out += core::Format("dword:%08x", static_cast<unsigned>(v.number));
        break;
      case Type::String:
        out += Quote(v.text);
        break;
      case Type::Other:
        out += v.text;
        break;
    }
    out += '\n';
  }
  return out;
}

SettingsStore SettingsStore::Parse(std::string_view text, std::size_t* damagedLines) {
  SettingsStore store;
  std::size_t damaged = 0;
  bool sawHeader = false;
  while (!text.empty()) {
    const auto eol = text.find('\n');
    std::string_view line = core::Trim(text.substr(0, eol));
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    if (line.empty() || line.front() == ';') continue;
    if (!sawHeader && (line == "REGEDIT4" || line.starts_with("Windows Registry Editor"))) {
      sawHeader = true;
      continue;
    }
    // The key is not compared with KeyPath: values under any key land in this one store.
    if (line.front() == '[') continue;  // the key line
    std::size_t pos = 0;
    std::string name;
    // After Unquote, pos is just past the closing quote: 6 for "PORT"=dword:1, where the equals
    // sign must stand. A blank on either side of that sign makes the line count as damaged.
    if (!Unquote(line, pos, name) || pos >= line.size() || line[pos] != '=' || name.empty()) {
      ++damaged;
      continue;
    }
    std::string_view data = line.substr(pos + 1);
    if (data.starts_with("\"")) {
      std::size_t p = 0;
      std::string value;
      if (!Unquote(data, p, value) || !core::Trim(data.substr(p)).empty()) {
        ++damaged;
        continue;
      }
      store.WriteString(name, value);
    } else if (data.starts_with("dword:")) {
      const std::string_view digits = data.substr(6);
      // One to eight hex digits fit 32 bits, and checking them first is why the result of ScanHex
      // is dereferenced below without a test. ffffffff is stored as -1, and Serialize writes it as
      // ffffffff again.
      if (digits.empty() || digits.size() > 8 ||
          !std::all_of(digits.begin(), digits.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
        ++damaged;
        continue;
      }
      store.WriteInteger(name, static_cast<std::int32_t>(*core::ScanHex(digits)));
    } else if (data.starts_with("hex")) {
      store.WriteOther(name, data);  // kept and written back, but not a number or a string
    } else {
      ++damaged;
    }
  }
  if (damagedLines != nullptr) *damagedLines = damaged;
  return store;
}

}  // namespace vantorelle::settings
