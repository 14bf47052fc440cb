#include "platform/framework/oledatetime.h"

#include <ctime>

namespace {

// Days from 1970-01-01 to a proleptic Gregorian date (H. Hinnant's
// days_from_civil).
int64_t days_from_epoch(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// 1899-12-30 is 25569 days before 1970-01-01.
constexpr int64_t kEpochOffsetDays = 25569;

}  // namespace

double COleDateTime::FromCivil(int year, int month, int day, int hour, int minute,
                               int second) {
  const int64_t days = days_from_epoch(year, static_cast<unsigned>(month),
                                       static_cast<unsigned>(day)) +
                       kEpochOffsetDays;
  const double seconds = hour * 3600.0 + minute * 60.0 + second;
  // Before the epoch the fraction counts forward from the day too, as the
  // framework keeps it: -1.25 is 29 December 1899, 06:00.
  return days >= 0 ? days + seconds / 86400.0 : days - seconds / 86400.0;
}

COleDateTime COleDateTime::GetCurrentTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return COleDateTime(0.0, invalid);
  return COleDateTime(FromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                local.tm_hour, local.tm_min, local.tm_sec));
}
