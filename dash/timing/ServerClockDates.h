#pragma once
// The time texts a DASH time source answers with, read strictly: the whole
// text must match, every field must be in range (the day within its month,
// leap years included), and anything else is refused. Results are Unix
// time. Surrounding white space is the caller's to remove.
#include <cstdint>
#include <string>

namespace android {

// xs:dateTime (XML Schema 1.0), as http-xsdate servers and direct values
// give it: "YYYY-MM-DDThh:mm:ss", an optional fraction ".s+" (digits past
// the microsecond are dropped), and an optional zone "Z" or "+hh:mm" /
// "-hh:mm" (at most 14:00). Without a zone the time is taken as UTC, as
// DASH clients do. Years 0001 to 9999; "24:00:00" is the next day's
// midnight.
bool parseXsDateTime(const std::string& text, int64_t* unixUs);

// ISO 8601 date and time of day, complete representation, as http-iso
// servers give it: extended ("2014-09-11T11:48:00.123Z") or basic
// ("20140911T114800,123+0200") format, not mixed; fraction with '.' or ',';
// zone "Z", "+hh", "+hh:mm" (extended) or "+hhmm" (basic), optional (UTC).
bool parseIso8601DateTime(const std::string& text, int64_t* unixUs);

// HTTP-date (RFC 7231 section 7.1.1.1) in any of its three forms:
// "Sun, 06 Nov 1994 08:49:37 GMT", the obsolete "Sunday, 06-Nov-94
// 08:49:37 GMT" (two-digit years 70..99 are 19xx, 00..69 20xx) and asctime's
// "Sun Nov  6 08:49:37 1994". The day name must be the date's own.
bool parseHttpDate(const std::string& text, int64_t* unixSeconds);

}  // namespace android
