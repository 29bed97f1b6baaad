#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace vantorelle::line {

// A field as CSV requires: quoted when it holds a comma, a quote or a line end, its quotes
// doubled. What the production log writes and report reads back.
std::string CsvField(std::string_view s);

// The records of a CSV file, as CsvField writes them: a quoted field may hold commas, quotes
// (doubled), CR and LF; a record ends at a line end outside quotes (a CR before it dropped).
class CsvReader {
 public:
  // maxRecord: the longest record taken, in bytes; a longer one is an error, so that no file
  // can make a report take memory without bound.
  CsvReader(std::istream& in, std::size_t maxRecord) : in_(in), max_(maxRecord) {}
  enum class Next { Record, End, TooLong, Unclosed };
  Next next(std::vector<std::string>* fields);
  // The line the record last returned began on.
  int line() const { return line_; }

 private:
  std::istream& in_;
  std::size_t max_;
  int line_ = 0, nextLine_ = 1;
};

}  // namespace vantorelle::line
