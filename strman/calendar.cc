// Seconds since 1970 in the wrapping signed 32-bit arithmetic of the DOS
// programs: every sum is taken modulo 2^32 and read back as signed.
#include "strman/calendar.h"

#include "platform/dostime.h"

namespace {

constexpr std::uint32_t kSecondsPerDay = 24u * 60u * 60u;

// The word is widened without a sign, so a day of 0 less 1 gives -1. As unsigned that is 2^32 - 1,
// and the wrapping product then takes one day off the total.
std::int32_t WordToLongint(std::uint16_t I) { return static_cast<std::int32_t>(I); }

std::int32_t DaysInYear(std::int32_t I) {
  // The century rule matters within the packed range: 2000 is a leap year, 2100 is not.
  bool Leap = (I % 4 == 0 && I % 100 != 0) || I % 400 == 0;
  return Leap ? 366 : 365;
}

}  // namespace

std::int32_t DaysInMonth(std::int32_t M, std::int32_t Y) {
  switch (M) {
    case 2: return DaysInYear(Y) == 365 ? 28 : 29;
    case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
    // Besides the 30-day months, a month outside 1 to 12 lands here. SecondsSince1970From relies
    // on it: month 14 adds 30 days for month 13 after the twelve real ones.
    default: return 30;
  }
}

std::int32_t SecondsSince1970From(std::uint32_t L) {
  DateTime DT = UnpackTime(L);
  std::uint32_t Total = 0;  // unsigned so that the wrap is defined
  for (std::int16_t I = 1970; I < static_cast<std::int32_t>(DT.Year); ++I)
    Total += static_cast<std::uint32_t>(DaysInYear(I)) * kSecondsPerDay;
  for (std::int16_t I = 1; I < static_cast<std::int32_t>(DT.Month); ++I)
    Total += static_cast<std::uint32_t>(DaysInMonth(I, DT.Year)) * kSecondsPerDay;
  // A day field of 0 (only a damaged file holds one) counts one day back.
  Total += static_cast<std::uint32_t>(WordToLongint(DT.Day) - 1) * kSecondsPerDay;
  Total += static_cast<std::uint32_t>(WordToLongint(DT.Hour)) * 3600u;
  Total += static_cast<std::uint32_t>(WordToLongint(DT.Min)) * 60u;
  Total += DT.Sec;
  return static_cast<std::int32_t>(Total);
}

std::int32_t SecondsSince1970() {
  // Passing through the packed form drops an odd second, as its seconds step by two.
  return SecondsSince1970From(PackTime(ClockNow()));
}

std::string DateFault(std::uint32_t Packed) {
  DateTime DT = UnpackTime(Packed);
  // The month goes first because DaysInMonth gives a length even for month 13, so the day test
  // alone would prove nothing.
  if (DT.Month < 1 || DT.Month > 12) return "the month is " + std::to_string(DT.Month);
  if (DT.Day < 1 || DT.Day > DaysInMonth(DT.Month, DT.Year))
    return "the day is " + std::to_string(DT.Day) + " of a month of " +
           std::to_string(DaysInMonth(DT.Month, DT.Year));
  return "";
}

std::string TimeFault(std::uint32_t Packed) {
  DateTime DT = UnpackTime(Packed);
  if (DT.Hour > 23) return "the hour is " + std::to_string(DT.Hour);
  if (DT.Min > 59) return "the minute is " + std::to_string(DT.Min);
  if (DT.Sec > 59) return "the second is " + std::to_string(DT.Sec);
  return "";
}

CivilDate CivilDateOf(std::uint32_t Packed) {
  DateTime DT = UnpackTime(Packed);
  return {DT.Year, DT.Month, DT.Day};
}

// The days-from-civil count: years are taken from March, so that the leap
// day falls at the end of a year, in eras of 400 years.
long DayNumber(const CivilDate& D) {
  long Y = D.Year - (D.Month <= 2 ? 1 : 0);
  long Era = Y / 400;
  long YearOfEra = Y - Era * 400;
  // March counts as month 0 and January as 10, and (153 * month + 2) / 5 is the days before that
  // month. For 1970-01-01 this gives 306, then day 135080 of era 4, and 584388 + 135080 - 719468 =
  // 0.
  long DayOfYear = (153 * (D.Month + (D.Month > 2 ? -3 : 9)) + 2) / 5 + D.Day - 1;
  long DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  return Era * 146097 + DayOfEra - 719468;
}

CivilDate FromDayNumber(long N) {
  N += 719468;
  long Era = N / 146097;
  long DayOfEra = N - Era * 146097;
  // The quotients take out the leap days so far, so that dividing by 365 gives the year. On an
  // era's last day 146096 - 100 + 4 - 1 = 145999 yields year 399; without the last term it would
  // be 400.
  long YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  long DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  long MonthPart = (5 * DayOfYear + 2) / 153;
  int Day = static_cast<int>(DayOfYear - (153 * MonthPart + 2) / 5 + 1);
  int Month = static_cast<int>(MonthPart < 10 ? MonthPart + 3 : MonthPart - 9);
  return {static_cast<int>(YearOfEra + Era * 400 + (Month <= 2 ? 1 : 0)), Month, Day};
}

int WeekdayOf(const CivilDate& D) {  // 1970-01-01 was a Thursday
  // The 3 is Thursday's number, and the 7 lifts the negative remainder of a day before 1970. For
  // 1969-12-31, (-1 + 7 + 3) % 7 is 2, Wednesday.
  return static_cast<int>(((DayNumber(D) % 7) + 7 + 3) % 7);
}

namespace {
const long kFirstPackedDay = DayNumber({1980, 1, 1});
}  // namespace

long PackedDayIndex(std::uint32_t Packed) {
  return DayNumber(CivilDateOf(Packed)) - kFirstPackedDay;
}

std::uint32_t PackedOfDayIndex(long Index) {
  return PackedOfSeconds(static_cast<std::int64_t>(Index + kFirstPackedDay) * kSecondsPerDay);
}

std::int64_t SecondsOf(std::uint32_t Packed) {
  DateTime DT = UnpackTime(Packed);
  return static_cast<std::int64_t>(DayNumber(CivilDateOf(Packed))) * kSecondsPerDay +
         SecondOfDay(DT);
}

std::uint32_t PackedOfSeconds(std::int64_t Seconds) {
  // Division rounds toward zero, so Days and Rest fit counts from 1970 on. 740154620 splits into
  // day 8566 and 52220 seconds, which is 14:30:20.
  long Days = static_cast<long>(Seconds / kSecondsPerDay);
  auto Rest = static_cast<std::uint32_t>(Seconds % kSecondsPerDay);
  CivilDate D = FromDayNumber(Days);
  DateTime DT;
  DT.Year = static_cast<std::uint16_t>(D.Year);
  DT.Month = static_cast<std::uint16_t>(D.Month);
  DT.Day = static_cast<std::uint16_t>(D.Day);
  DT.Hour = static_cast<std::uint16_t>(Rest / 3600);
  DT.Min = static_cast<std::uint16_t>(Rest / 60 % 60);
  DT.Sec = static_cast<std::uint16_t>(Rest % 60);
  return PackTime(DT);
}
