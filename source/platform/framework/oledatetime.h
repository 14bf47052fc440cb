// The framework's date-time value: days since 30 December 1899 at
// midnight, the fraction being the time of day, with a status. Records
// keep the status as stored (0 valid, 1 invalid, 2 null), so a date read
// from a document is written back exactly.
#pragma once

#include <cstdint>

struct COleDateTime {
  enum DateTimeStatus : int32_t { valid = 0, invalid = 1, null = 2 };

  COleDateTime() = default;
  explicit COleDateTime(double days, int32_t status_ = valid) : value(days), status(status_) {}

  // The local time now, to the second.
  static COleDateTime GetCurrentTime();
  // Days since 1899-12-30 of a calendar date and time of day.
  static double FromCivil(int year, int month, int day, int hour, int minute, int second);

  bool operator==(const COleDateTime&) const = default;

  double value = 0.0;
  int32_t status = valid;
};
