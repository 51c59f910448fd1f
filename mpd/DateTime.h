#pragma once
// xs:dateTime values of the MPD (availabilityStartTime, publishTime) as UTC
// seconds since 1970-01-01T00:00:00Z.
//
// No state; safe on any thread.

#include <cstdint>

namespace android {

// Parses "YYYY-MM-DD", optionally followed by "Thh:mm:ss" with a fraction
// of a second, and a zone ("Z" or "+hh:mm" / "-hh:mm"). A time without a
// zone is taken as UTC, as the MPD's times are. False, leaving `out` alone,
// for anything else (including out-of-range fields such as month 13).
bool parseUtcDateTime(const char* text, double* out);

// Calendar arithmetic of the proleptic Gregorian calendar, shared by every
// date parser of the library. `month` is 1 to 12.
bool isLeapYear(int year);
int daysInMonth(int year, int month);
// Days from 1970-01-01 to the given date (negative before it).
int64_t daysFromCivil(int64_t year, int month, int day);

}  // namespace android
