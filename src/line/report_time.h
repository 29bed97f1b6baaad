#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantorelle::line {

// A time report takes (--since, --until), in seconds since 1970: a date (2026-12-16) or an RFC
// 3339 time (2026-12-16T09:30, 2026-12-16 09:30:00, with Z or +01:00 or +0100 for its zone), in
// the local zone unless one is given. For the end of a span (endOfDay), a date means its last
// second and a time without seconds its minute's last. Nothing for anything else.
std::optional<std::int64_t> ReportTime(std::string_view text, bool endOfDay);

// The time of a log row as the program writes it (2026-12-16T09:00:00+0100); nothing when the
// row's time cannot be read.
std::optional<std::int64_t> LoggedTime(std::string_view text);

}  // namespace vantorelle::line
