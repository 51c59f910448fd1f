/*
 * Turns MPD date-times into UTC seconds since 1970. parseUtcDateTime walks one cursor through
 * date, optional time and zone, using small helpers that advance it only on a match and return
 * false otherwise. The checked calendar fields then go through daysFromCivil to a day count, and
 * the zone offset is subtracted last. The output is written only after the whole text has been
 * accepted.
 */
#include "mpd/DateTime.h"

#include <cctype>
#include <cstdint>

namespace android {

namespace {

// Reads exactly `count` digits at *p.
bool digits(const char** p, int count, int* out) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
        // The terminating zero is not a digit, so a short text fails here before anything beyond
        // its end is read.
        if (!isdigit(static_cast<unsigned char>((*p)[i]))) return false;
        value = value * 10 + ((*p)[i] - '0');
    }
    *p += count;
    *out = value;
    return true;
}

bool expect(const char** p, char c) {
    if (**p != c) return false;
    ++*p;
    return true;
}

// The zone designator and the end of the text; the offset in seconds east
// of UTC.
bool zone(const char* p, int* offsetSeconds) {
    *offsetSeconds = 0;
    if (*p == '\0') return true;
    if (*p == 'Z' || *p == 'z') return p[1] == '\0';
    if (*p != '+' && *p != '-') return false;
    int sign = *p == '-' ? -1 : 1;
    ++p;
    int hours = 0, minutes = 0;
    if (!digits(&p, 2, &hours) || !expect(&p, ':') || !digits(&p, 2, &minutes)) return false;
    // Requiring the end of the text here is what rejects trailing characters after a numeric zone.
    if (hours > 14 || minutes > 59 || *p != '\0') return false;
    *offsetSeconds = sign * (hours * 3600 + minutes * 60);
    return true;
}

}  // namespace

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month indexes the table unchecked, so callers must have verified 1 to 12 first.
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

int64_t daysFromCivil(int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    // Years are counted from March, which puts the leap day last. For 1970-01-01 the year becomes
    // 1969, era 4, year of era 369 and day of year 306, giving 584388 + 135080 - 719468 = 0.
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

bool parseUtcDateTime(const char* text, double* out) {
    if (text == nullptr) return false;
    const char* p = text;
    while (isspace(static_cast<unsigned char>(*p))) ++p;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(&p, 4, &year) || !expect(&p, '-') || !digits(&p, 2, &month) || !expect(&p, '-') ||
        !digits(&p, 2, &day)) {
        return false;
    }
    // The month tests must stay ahead of daysInMonth, which relies on the short circuit.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return false;
    double fraction = 0;
    if (*p == 'T' || *p == 't') {
        ++p;
        if (!digits(&p, 2, &hour) || !expect(&p, ':') || !digits(&p, 2, &minute) ||
            !expect(&p, ':') || !digits(&p, 2, &second)) {
            return false;
        }
        // 24:00:00 is the end of the day; a leap second 60 is accepted.
        if (hour > 24 || minute > 59 || second > 60 || (hour == 24 && (minute | second) != 0)) {
            return false;
        }
        if (*p == '.') {
            ++p;
            if (!isdigit(static_cast<unsigned char>(*p))) return false;
            double scale = 0.1;
            for (; isdigit(static_cast<unsigned char>(*p)); ++p, scale /= 10) fraction += (*p - '0') * scale;
        }
    }
    int offset = 0;
    if (!zone(p, &offset)) return false;
    // Local time minus its offset gives UTC: 12:00:00+02:00 becomes 10:00:00. Hour 24 and second
    // 60 simply carry over, so 23:59:60 equals 00:00:00 of the next day.
    int64_t seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
    *out = static_cast<double>(seconds) + fraction;
    return true;
}

}  // namespace android
