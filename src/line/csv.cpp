/*
 * Quotes fields for a CSV file and reads such records back one at a time, byte by byte from the
 * stream, counting lines as it goes.
 */
#include "line/csv.h"

namespace vantorelle::line {

std::string CsvField(std::string_view s) {
  if (s.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(s);
  std::string quoted = "\"";
  for (const char c : s) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

CsvReader::Next CsvReader::next(std::vector<std::string>* fields) {
  fields->assign(1, std::string());
  line_ = nextLine_;
  std::size_t size = 0;
  bool quoted = false, any = false;
  for (int got = in_.get(); got != std::char_traits<char>::eof(); got = in_.get()) {
    const char c = static_cast<char>(got);
    any = true;
    if (++size > max_) return Next::TooLong;
    if (c == '\n') ++nextLine_;
    if (quoted) {
      // Inside quotes, a quote followed by another stands for one quote and both count towards the
      // size; a single one closes the quoting.
      if (c == '"' && in_.peek() == '"') {
        fields->back() += '"';
        in_.get();
        ++size;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields->back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields->emplace_back();
    } else if (c == '\n') {
      return Next::Record;
    } else if (c == '\r' && in_.peek() == '\n') {
      // the CR of a CRLF line end
    } else {
      fields->back() += c;
    }
  }
  if (quoted) return Next::Unclosed;
  // A last record without a line end still counts; a blank line is a record of one empty field.
  return any ? Next::Record : Next::End;
}

}  // namespace vantorelle::line
