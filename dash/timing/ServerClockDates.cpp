/*
 * Reads three kinds of date text into Unix time. A Cursor walks the text while small readers fill
 * a DateTime; the ranges are checked, and only then is the result written, so a refused text
 * leaves the caller's variable as it was. The xs:dateTime and ISO 8601 parsers share
 * readDateTime() and differ in the Syntax they pass; the HTTP-date parser picks one of three
 * readers by the day name and the character after it. The calendar arithmetic comes from
 * mpd/DateTime.h.
 */
#include "dash/timing/ServerClockDates.h"

#include <cstring>

#include "mpd/DateTime.h"

namespace android {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kMicros = 1000000;

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Indexed by day of the week, Sunday first.
const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};

// Reads a text left to right; every step says whether it matched.
class Cursor {
public:
    // Holds a reference, so the text must outlive the cursor. A step that does not match leaves
    // the position where it was, which lets a caller try another form from the same place.
    explicit Cursor(const std::string& text) : mText(text) {}

    bool atEnd() const { return mPos == mText.size(); }
    char peek() const { return atEnd() ? '\0' : mText[mPos]; }

    bool accept(char c) {
        if (peek() != c || atEnd()) return false;
        ++mPos;
        return true;
    }

    bool accept(const char* word) {
        const size_t n = strlen(word);
        // compare() takes at most what is left of the text, so a word cut short by the end does
        // not match. An empty word matches without moving, which is how the basic ISO format
        // passes its missing separators.
        if (mText.compare(mPos, n, word) != 0) return false;
        mPos += n;
        return true;
    }

    // Exactly `count` decimal digits.
    bool digits(int count, int* value) {
        if (mText.size() - mPos < static_cast<size_t>(count)) return false;
        int v = 0;
        for (int i = 0; i < count; ++i) {
            const char c = mText[mPos + i];
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        mPos += count;
        *value = v;
        return true;
    }

    // One or more digits as a fraction of a second, in microseconds.
    bool fraction(int64_t* micros) {
        int64_t value = 0;
        // The scale falls to 0 after six digits, so later ones are consumed but add nothing:
        // "1234567" gives 123456.
        int64_t scale = 100000;
        size_t start = mPos;
        while (!atEnd() && peek() >= '0' && peek() <= '9') {
            value += (peek() - '0') * scale;
            scale /= 10;
            ++mPos;
        }
        *micros = value;
        return mPos > start;
    }

    // Index of the word of `words` found here (longest first is the
    // caller's concern), or -1.
    int oneOf(const char* const* words, int count) {
        for (int i = 0; i < count; ++i) {
            if (accept(words[i])) return i;
        }
        return -1;
    }

private:
    const std::string& mText;
    size_t mPos = 0;
};

int weekday(int64_t days) {
    const int64_t w = (days + 4) % 7;  // 1970-01-01 was a Thursday
    // The remainder of a negative number is zero or negative in C++, so days before 1970 are
    // shifted back into 0 to 6: day -5 gives -1, then 6, a Saturday.
    return static_cast<int>(w < 0 ? w + 7 : w);
}

struct DateTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    int64_t micros = 0;
    int zoneMinutes = 0;  // east of UTC
};

bool validDate(const DateTime& t) {
    // The month is checked first, so daysInMonth() is not asked about a month outside 1 to 12.
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= daysInMonth(t.year, t.month);
}

// Hours 0-23, or 24:00:00 exactly when `endOfDay` is allowed; seconds up
// to `maxSecond` (60 where a leap second may be written).
bool validTime(const DateTime& t, bool endOfDay, int maxSecond) {
    if (t.hour == 24) return endOfDay && t.minute == 0 && t.second == 0 && t.micros == 0;
    return t.hour <= 23 && t.minute <= 59 && t.second <= maxSecond;
}

int64_t toUnixUs(const DateTime& t) {
    // Plain sums carry the special cases over: hour 24 becomes the next midnight and second 60 the
    // next minute. A zone east of UTC is ahead, so it is subtracted: 12:00 at +02:00 is 10:00 UTC.
    const int64_t seconds = daysFromCivil(t.year, t.month, t.day) * kSecondsPerDay +
                            t.hour * 3600 + t.minute * 60 + t.second -
                            static_cast<int64_t>(t.zoneMinutes) * 60;
    return seconds * kMicros + t.micros;
}

// The written forms the xs:dateTime and ISO 8601 readers share.
struct Syntax {
    bool extended;        // separators '-' and ':'
    bool commaFraction;   // ',' as the decimal sign as well as '.'
    bool hourOnlyZone;    // "+hh" without minutes
    int maxZoneMinutes;
};

bool readZone(Cursor& in, const Syntax& syntax, int* minutes) {
    *minutes = 0;
    if (in.atEnd()) return true;  // no zone: UTC
    if (in.accept('Z')) return true;
    int sign = 0;
    if (in.accept('+')) {
        sign = 1;
    } else if (in.accept('-')) {
        sign = -1;
    } else {
        return false;
    }
    int hh = 0, mm = 0;
    if (!in.digits(2, &hh)) return false;
    // Minutes may be left out only where the syntax allows it and the text ends after the hours;
    // otherwise they are required.
    if (!in.atEnd() || !syntax.hourOnlyZone) {
        if (syntax.extended && !in.accept(':')) return false;
        if (!in.digits(2, &mm)) return false;
    }
    // The limit is on hours and minutes together: +14:30 is 870 minutes and is refused for
    // xs:dateTime, whose limit is 840.
    if (hh > 23 || mm > 59 || hh * 60 + mm > syntax.maxZoneMinutes) return false;
    *minutes = sign * (hh * 60 + mm);
    return true;
}

bool readDateTime(const std::string& text, const Syntax& syntax, int64_t* unixUs) {
    Cursor in(text);
    DateTime t;
    const char* dateSep = syntax.extended ? "-" : "";
    const char* timeSep = syntax.extended ? ":" : "";
    if (!in.digits(4, &t.year) || !in.accept(dateSep) || !in.digits(2, &t.month) ||
        !in.accept(dateSep) || !in.digits(2, &t.day) || !in.accept('T') ||
        !in.digits(2, &t.hour) || !in.accept(timeSep) || !in.digits(2, &t.minute) ||
        !in.accept(timeSep) || !in.digits(2, &t.second)) {
        return false;
    }
    if (in.accept('.') || (syntax.commaFraction && in.accept(','))) {
        if (!in.fraction(&t.micros)) return false;
    }
    if (!readZone(in, syntax, &t.zoneMinutes) || !in.atEnd()) return false;
    // Year 0 is four valid digits, so it needs its own test. A second of 60 is refused here,
    // unlike in an HTTP-date.
    if (t.year == 0 || !validDate(t) || !validTime(t, true, 59)) return false;
    *unixUs = toUnixUs(t);
    return true;
}

// "hh:mm:ss" of an HTTP-date; a leap second (60) may be written.
bool readTimeOfDay(Cursor& in, DateTime* t) {
    return in.digits(2, &t->hour) && in.accept(':') && in.digits(2, &t->minute) &&
           in.accept(':') && in.digits(2, &t->second) && validTime(*t, false, 60);
}

bool readMonth(Cursor& in, int* month) {
    const int index = in.oneOf(kMonths, 12);
    *month = index + 1;
    return index >= 0;
}

// "Sun, 06 Nov 1994 08:49:37 GMT" after the day name and comma.
bool readFixdate(Cursor& in, DateTime* t) {
    return in.accept(' ') && in.digits(2, &t->day) && in.accept(' ') && readMonth(in, &t->month) &&
           in.accept(' ') && in.digits(4, &t->year) && in.accept(' ') && readTimeOfDay(in, t) &&
           in.accept(" GMT");
}

// "06-Nov-94 08:49:37 GMT" after "Sunday, ".
bool readRfc850Date(Cursor& in, DateTime* t) {
    int yy = 0;
    if (!in.accept(' ') || !in.digits(2, &t->day) || !in.accept('-') ||
        !readMonth(in, &t->month) || !in.accept('-') || !in.digits(2, &yy) || !in.accept(' ') ||
        !readTimeOfDay(in, t) || !in.accept(" GMT")) {
        return false;
    }
    t->year = yy >= 70 ? 1900 + yy : 2000 + yy;
    return true;
}

// "Nov  6 08:49:37 1994" after "Sun ".
bool readAsctimeDate(Cursor& in, DateTime* t) {
    if (!readMonth(in, &t->month) || !in.accept(' ')) return false;
    // A one-digit day is padded with a second space, so a space here means that one digit follows.
    if (in.accept(' ')) {
        if (!in.digits(1, &t->day)) return false;
    } else if (!in.digits(2, &t->day)) {
        return false;
    }
    return in.accept(' ') && readTimeOfDay(in, t) && in.accept(' ') && in.digits(4, &t->year);
}

}  // namespace

bool parseXsDateTime(const std::string& text, int64_t* unixUs) {
    static const Syntax kXsd{true, false, false, 14 * 60};
    return readDateTime(text, kXsd, unixUs);
}

bool parseIso8601DateTime(const std::string& text, int64_t* unixUs) {
    static const Syntax kExtended{true, true, true, 23 * 60 + 59};
    static const Syntax kBasic{false, true, true, 23 * 60 + 59};
    // The basic form has no '-' after the year.
    const bool extended = text.size() > 4 && text[4] == '-';
    // One Syntax governs date, time and zone, so a text that mixes the two formats fails at the
    // first separator that does not fit.
    return readDateTime(text, extended ? kExtended : kBasic, unixUs);
}

bool parseHttpDate(const std::string& text, int64_t* unixSeconds) {
    Cursor in(text);
    DateTime t;
    int day = in.oneOf(kLongDays, 7);  // before the short names they start with
    bool ok = false;
    if (day >= 0) {
        ok = in.accept(',') && readRfc850Date(in, &t);
    } else if ((day = in.oneOf(kDays, 7)) >= 0) {
        // After a short day name a comma marks the fixed-length form and a space the asctime form.
        ok = in.accept(',') ? readFixdate(in, &t) : in.accept(' ') && readAsctimeDate(in, &t);
    }
    if (!ok || !in.atEnd() || !validDate(t)) return false;
    const int64_t days = daysFromCivil(t.year, t.month, t.day);
    // Example: 1994-11-06 is day 9075, and (9075 + 4) % 7 is 0, Sunday.
    if (weekday(days) != day) return false;
    *unixSeconds = toUnixUs(t) / kMicros;
    return true;
}

}  // namespace android
