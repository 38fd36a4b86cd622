// Date values under the UTC setting and in local time with a time zone set for the test.
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "world/builtin_variables_services.h"
#include "lib/library.h"
#include "tests/lib/lib_call.h"

namespace {

// Runs the test body with TZ set (no daylight saving, so results do not depend on the date).
class ScopedTimeZone {
 public:
  // A leading minus in TZ means east of UTC, so "XYZ-5" is UTC+5. The constructor and destructor
  // change the environment of the whole process, so the object has to live as long as the code
  // that needs the zone.
  explicit ScopedTimeZone(const char* tz) {
    // The old value is copied into m_old before setenv runs, because the pointer getenv returns
    // may not outlive a change to the same variable.
    const char* old = getenv("TZ");
    m_had = old != nullptr;
    if (old) m_old = old;
    setenv("TZ", tz, 1);
    // tzset makes the C library read TZ again; the destructor repeats it after putting the old
    // value back.
    tzset();
  }
  ~ScopedTimeZone() {
    if (m_had)
      setenv("TZ", m_old.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  // Tells an unset TZ from an empty one: the destructor removes the variable in the first case and
  // restores the empty text in the second.
  bool m_had = false;
  std::string m_old;
};

// Each test starts in UTC and leaves the setting on local time, so a body may switch it freely
// without putting it back, even when an assertion ends it early.
class DateBuiltins : public ::testing::Test {
 protected:
  void SetUp() override { Date_SetUseUtc(true); }
  void TearDown() override { Date_SetUseUtc(false); }

  // Calls a built-in with real arguments and returns its result as a number. The switch spells out
  // the argument lists, and its default case reads six pointers, so callers pass none to three
  // arguments or exactly six.
  static double N(const char* name, std::initializer_list<double> args) {
    std::vector<Val> values;
    for (double d : args) values.push_back(Real(d));
    // Pointers are taken only once values is complete, since a push_back that reallocates would
    // leave earlier ones dangling.
    std::vector<const RValue*> p;
    for (auto& v : values) p.push_back(&v);
    switch (p.size()) {
      case 0: return Num(Call(name, {}));
      case 1: return Num(Call(name, {p[0]}));
      case 2: return Num(Call(name, {p[0], p[1]}));
      case 3: return Num(Call(name, {p[0], p[1], p[2]}));
      default: return Num(Call(name, {p[0], p[1], p[2], p[3], p[4], p[5]}));
    }
  }
};

TEST_F(DateBuiltins, MakingAndTakingApartInUtc) {
  double v = N("date_create_datetime", {2018, 6, 6, 12, 0, 0});
  // A value counts days, with 25569 at 1 January 1970, plus half a second. 6 June 2018 is 17688
  // days later, giving 43257; noon adds 0.5.
  EXPECT_DOUBLE_EQ(v, 43257.5 + 0.5 / 86400);
  struct {
    const char* getter;
    double expected;
  } cases[] = {
      {"date_get_year", 2018},    {"date_get_month", 6},  {"date_get_day", 6},     {"date_get_hour", 12},
      {"date_get_minute", 0},     {"date_get_second", 0}, {"date_get_weekday", 3}, {"date_days_in_month", 30},
      {"date_days_in_year", 365}, {"date_leap_year", 0},
  };
  // Weekdays count from Sunday as 0, so this Wednesday gives 3.
  for (auto& c : cases) EXPECT_EQ(N(c.getter, {v}), c.expected) << c.getter;

  // Days of the year count from 1 but hours and minutes from 0, so five in the morning on 1
  // January is day 1, hour 5 and minute 5 * 60 = 300.
  double jan1 = N("date_create_datetime", {2016, 1, 1, 5, 0, 0});
  EXPECT_EQ(N("date_get_day_of_year", {jan1}), 1);
  EXPECT_EQ(N("date_get_hour_of_year", {jan1}), 5);
  EXPECT_EQ(N("date_get_minute_of_year", {jan1}), 300);
  // The week number changes between the 6th and the 7th, as a day of the year counted from 1 and
  // divided by 7 does: 6 / 7 is 0 and 7 / 7 is 1.
  EXPECT_EQ(N("date_get_week", {N("date_create_date", {2016, 1, 6})}), 0);
  EXPECT_EQ(N("date_get_week", {N("date_create_date", {2016, 1, 7})}), 1);
  EXPECT_EQ(N("date_days_in_month", {N("date_create_date", {2016, 2, 10})}), 29);
  EXPECT_EQ(N("date_leap_year", {jan1}), 1);
}

TEST_F(DateBuiltins, ValidityRules) {
  // 2016 is a leap year, but 2100 is not, being divisible by 100 and not by 400, so its 29
  // February is refused. Hours end at 23 and minutes at 59.
  struct {
    const char* name;
    std::vector<double> args;
    double expected;
  } cases[] = {
      {"date_valid_date", {1969, 12, 31}, 0},
      {"date_valid_date", {2016, 2, 29}, 1},
      {"date_valid_date", {2100, 2, 29}, 0},
      {"date_valid_date", {2017, 13, 1}, 0},
      {"date_valid_time", {-1, 0, 0}, 0},
      {"date_valid_time", {23, 59, 59}, 1},
      {"date_valid_time", {24, 0, 0}, 0},
      {"date_valid_datetime", {2016, 2, 29, 23, 59, 59}, 1},
      {"date_valid_datetime", {2016, 2, 29, 23, 60, 0}, 0},
  };
  for (auto& c : cases) {
    // An initializer list cannot be made from a vector of run-time length, so the two argument
    // counts in the table are written out.
    double got = c.args.size() == 3
                     ? N(c.name, {c.args[0], c.args[1], c.args[2]})
                     : N(c.name, {c.args[0], c.args[1], c.args[2], c.args[3], c.args[4], c.args[5]});
    EXPECT_EQ(got, c.expected) << c.name << " " << c.args[0] << "-" << c.args[1] << "-" << c.args[2];
  }
}

TEST_F(DateBuiltins, BeforeNineteenSeventyOrAfterThreeThousandEndsTheGameUnderEitherSetting) {
  ScopedTimeZone zone("XYZ-5");  // local time five hours ahead of UTC
  for (bool utc : {true, false}) {
    Date_SetUseUtc(utc);
    // The dates keep clear of the limits by more than the zone's five hours. Local midnight on 1
    // January 3001 is still 19:00 on 31 December 3000 in UTC, while 2 January is past the end on
    // both clocks.
    struct {
      double y, m, d;
    } cases[] = {{1960, 1, 1}, {1969, 12, 31}, {3001, 1, 2}, {9999, 12, 31}};
    for (auto& c : cases) {
      LibErrors errors;
      N("date_create_date", {c.y, c.m, c.d});
      EXPECT_EQ(errors.Fatal(), "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect")
          << utc << " " << c.y;
    }
    LibErrors errors;
    EXPECT_EQ(N("date_get_year", {N("date_create_date", {3000, 12, 30})}), 3000) << utc;
    EXPECT_EQ(errors.Fatal(), "") << utc;
  }
}

TEST_F(DateBuiltins, IncrementsNormaliseInUtc) {
  double jan31 = N("date_create_datetime", {2017, 1, 31, 12, 0, 0});
  // One month after 31 January is 31 February, which runs over the 28 days of 2017 into 3 March.
  // One month back crosses into December 2016, and 12:00 plus 13 hours is 01:00 the next day.
  struct {
    const char* name;
    double amount;
    double y, m, d, h;
  } cases[] = {
      {"date_inc_month", 1, 2017, 3, 3, 12},      {"date_inc_month", -1, 2016, 12, 31, 12},
      {"date_inc_day", 1, 2017, 2, 1, 12},        {"date_inc_week", 2, 2017, 2, 14, 12},
      {"date_inc_hour", 13, 2017, 2, 1, 1},       {"date_inc_year", 3, 2020, 1, 31, 12},
      {"date_inc_second", 3600, 2017, 1, 31, 13}, {"date_inc_minute", -60, 2017, 1, 31, 11},
  };
  for (auto& c : cases) {
    double v = N(c.name, {jan31, c.amount});
    EXPECT_EQ(N("date_get_year", {v}), c.y) << c.name << " " << c.amount;
    EXPECT_EQ(N("date_get_month", {v}), c.m) << c.name << " " << c.amount;
    EXPECT_EQ(N("date_get_day", {v}), c.d) << c.name << " " << c.amount;
    EXPECT_EQ(N("date_get_hour", {v}), c.h) << c.name << " " << c.amount;
  }
}

TEST_F(DateBuiltins, SpansAndComparisons) {
  double morning = N("date_create_datetime", {2020, 5, 5, 8, 0, 0});
  double evening = N("date_create_datetime", {2020, 5, 5, 20, 0, 0});
  EXPECT_EQ(N("date_compare_date", {morning, evening}), 0);
  EXPECT_EQ(N("date_compare_datetime", {morning, evening}), -1);
  EXPECT_EQ(N("date_compare_datetime", {evening, morning}), 1);
  EXPECT_EQ(N("date_compare_time", {evening, morning}), 1);
  // A span has no sign: swapping the two moments gives the same result.
  EXPECT_EQ(N("date_day_span", {morning, evening}), N("date_day_span", {evening, morning}));
  EXPECT_DOUBLE_EQ(N("date_hour_span", {morning, evening}), 12);
  // A year span counts 365.25 days to the year, so these bare day numbers are one year apart.
  EXPECT_NEAR(N("date_year_span", {0, 365.25}), 1, 1e-15);
  EXPECT_EQ(N("date_date_of", {evening}), std::trunc(evening));
  EXPECT_DOUBLE_EQ(N("date_time_of", {evening}), evening - std::trunc(evening));
}

TEST_F(DateBuiltins, TimeZoneSettingAndNow) {
  Date_SetUseUtc(false);
  EXPECT_EQ(N("date_get_timezone", {}), 0);
  // The setter returns 0, and any nonzero argument such as 5 reads back as 1.
  EXPECT_EQ(N("date_set_timezone", {5}), 0);
  EXPECT_EQ(N("date_get_timezone", {}), 1);
  // The three are read in this order so that each can be no earlier than the one before. A bare
  // day number or a bare fraction of a day would fall below its predecessor.
  double before = N("date_current_datetime", {});
  double date = N("date_current_date", {});
  double time = N("date_current_time", {});
  EXPECT_GE(date, before);
  EXPECT_GE(time, date);
  EXPECT_LT(time - before, 5.0 / 86400) << "all three carry date and time";
  EXPECT_EQ(N("date_is_today", {before}), 1);
  EXPECT_EQ(N("date_is_today", {before - 2}), 0);
  // The runner's date variables follow the same setting.
  LibRegisterOnce();
  ASSERT_NE(BuiltinVariables_Services()->dateUseUtc, nullptr);
  // True because date_set_timezone above switched the shared setting to UTC.
  EXPECT_TRUE(BuiltinVariables_Services()->dateUseUtc());
}

TEST_F(DateBuiltins, LocalTimeFollowsTheTimeZone) {
  ScopedTimeZone zone("KQT-3");  // three hours east of UTC, no daylight saving
  Date_SetUseUtc(false);
  double local = N("date_create_datetime", {2018, 6, 6, 12, 0, 0});
  // Noon three hours east is 09:00 UTC, so the stored value is 3/24 of a day less than for noon in
  // UTC.
  EXPECT_DOUBLE_EQ(local, 43257.5 - 3.0 / 24 + 0.5 / 86400);
  EXPECT_EQ(N("date_get_hour", {local}), 12);
  // In UTC this moment is 23:00 on 31 December 2017, hour 8759 of that year, so 2 shows that the
  // count starts at the local new year.
  EXPECT_EQ(N("date_get_hour_of_year", {N("date_create_datetime", {2018, 1, 1, 2, 0, 0})}), 2);
  Date_SetUseUtc(true);
  EXPECT_EQ(N("date_get_hour", {local}), 9);
  // date_inc works in UTC whatever the setting.
  Date_SetUseUtc(false);
  double next = N("date_inc_hour", {local, 1});
  EXPECT_NEAR(next - local, 1.0 / 24, 1e-9);
  struct tm now = Date_CurrentTime();
  time_t t = time(nullptr);
  struct tm utc;
  gmtime_r(&t, &utc);
  // Adding 24 before the remainder keeps the difference positive across midnight: 1 local against
  // 22 UTC gives (1 - 22 + 24) % 24 = 3.
  EXPECT_EQ((now.tm_hour - utc.tm_hour + 24) % 24, 3);
}

// A time alone is today at that time, in the selected zone, instead of ending the game.
TEST_F(DateBuiltins, CreateTimeIsTodayAtThatTime) {
  LibErrors errors;
  double v = N("date_create_time", {14, 30, 15});
  EXPECT_EQ(errors.Fatal(), "");
  EXPECT_EQ(N("date_get_hour", {v}), 14);
  EXPECT_EQ(N("date_get_minute", {v}), 30);
  EXPECT_EQ(N("date_get_second", {v}), 15);
  EXPECT_EQ(N("date_is_today", {v}), 1);
}

TEST_F(DateBuiltins, ValuesThatCannotBeTakenApartGiveDefaults) {
  struct {
    const char* name;
    double expected;
  } cases[] = {{"date_get_year", -1},      {"date_get_week", -1}, {"date_get_day_of_year", 0},
               {"date_days_in_year", 365}, {"date_leap_year", 0}, {"date_is_today", 0},
               {"date_inc_day", -1}};
  // Far out, before 1970 (0 is 30 December 1899, 25568.9 is 31 December 1969) and after 3000, under
  // either setting: nothing is taken apart.
  for (bool utc : {true, false}) {
    Date_SetUseUtc(utc);
    // 402134 is 1 January 3001, so 402200 lies 66 days past the end of the range.
    for (double value : {1e300, -1e300, 0.0, 25568.9, 402200.0}) {
      for (auto& c : cases) {
        // date_inc_day needs an amount as its second argument; the other built-ins in the table
        // take the value alone.
        double got = std::string(c.name) == "date_inc_day" ? N(c.name, {value, 1}) : N(c.name, {value});
        EXPECT_EQ(got, c.expected) << c.name << " " << value << " " << utc;
      }
      Val v = Real(value);
      EXPECT_EQ(S(Call("date_datetime_string", {&v})), "invalid time") << value << " " << utc;
    }
  }
  Date_SetUseUtc(true);
  // A change that leaves the range gives the moment t = -1, as a failed conversion does.
  double first = N("date_create_datetime", {1970, 1, 1, 0, 0, 0});
  double last = N("date_create_datetime", {3000, 12, 31, 23, 59, 59});
  // The moment t = -1 with the usual half second, just under 25569. A year before 1970 gives this
  // same value and not a date in 1969, so it marks failure.
  double minusOne = (-1 + 0.5) / 86400 + 25569;
  EXPECT_EQ(N("date_inc_second", {first, -1}), minusOne);
  EXPECT_EQ(N("date_inc_year", {first, -1}), minusOne);
  EXPECT_EQ(N("date_inc_second", {last, 1}), minusOne);
  // The last second of 3000 is itself in range, and stepping back from it still works.
  EXPECT_EQ(N("date_get_year", {N("date_inc_second", {last, -1})}), 3000);
  // In the C locale's date texts, whatever the environment of the test says.
  const char* had = getenv("LC_ALL");
  std::string saved = had ? had : "";
  // LC_ALL overrides the other locale variables. The reset after each change keeps a locale chosen
  // under the earlier environment from being used, and both texts are made before the old value
  // returns.
  setenv("LC_ALL", "C", 1);
  TextLocale_Reset();
  double v = N("date_create_datetime", {2018, 6, 6, 12, 0, 0});
  Val value = Real(v);
  std::string time = S(Call("date_time_string", {&value}));
  std::string date = S(Call("date_date_string", {&value}));
  if (had)
    setenv("LC_ALL", saved.c_str(), 1);
  else
    unsetenv("LC_ALL");
  TextLocale_Reset();
  EXPECT_EQ(time, "12:00:00");
  EXPECT_EQ(date, "06/06/18");
}

}  // namespace
