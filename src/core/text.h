#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

// The small text helpers that names, paths and answers need everywhere.
namespace vantorelle::core {

inline char UpperChar(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}
inline char LowerChar(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

inline std::string Upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), UpperChar);
  return out;
}
inline std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), LowerChar);
  return out;
}

// Equal but for the case of ASCII letters.
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return UpperChar(x) == UpperChar(y);
         });
}

// Without white space (blanks, tabs, line ends, form feeds) at either end.
inline std::string_view Trim(std::string_view s) {
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  const auto first = s.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlank) - first + 1);
}

// Where the file name of a path starts: after its last '\', ':' or '/' (the window's rule,
// which takes Windows and Linux paths alike).
inline std::size_t NameStart(std::string_view path) {
  const auto cut = path.find_last_of("\\:/");
  return cut == std::string_view::npos ? 0 : cut + 1;
}
inline std::string_view NamePart(std::string_view path) {
  return path.substr(NameStart(path));
}
inline std::string_view FolderPart(std::string_view path) {
  return path.substr(0, NameStart(path));
}

// "a, b and c": the parts joined by commas, the last two by last (" and ", " or ").
inline std::string JoinedList(const std::vector<std::string>& parts, std::string_view last) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += i + 1 == parts.size() ? last : std::string_view(", ");
    out += parts[i];
  }
  return out;
}

// The parts between the separators ("a.b" -> "a", "b"); one empty part for empty text.
inline std::vector<std::string_view> Split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = s.find(separator, start);
    parts.push_back(s.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace vantorelle::core
