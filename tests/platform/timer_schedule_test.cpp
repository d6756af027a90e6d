/*
 * Tests TimerSchedule, which holds no clock of its own: each call is given the current time, and
 * Due reports when the next tick falls, or nullopt if none will. Each case runs its steps on a
 * fresh schedule and then compares Due.
 */
#include "platform/timer_schedule.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace orvane::platform {
namespace {

using std::chrono::milliseconds;
using Time = TimerSchedule::Time;

// Builds a point in time from milliseconds, so the cases read as plain numbers.
Time At(long long ms) { return milliseconds(ms); }

TEST(TimerSchedule, WhenTheNextTickIsDue) {
  const struct {
    const char* name;
    std::function<void(TimerSchedule&)> steps;
    std::optional<Time> due;
  } cases[] = {
      {"a new timer never ticks", [](TimerSchedule&) {}, std::nullopt},
      {"enabled, one interval after enabling",
       [](TimerSchedule& t) {
         t.SetInterval(milliseconds(100), At(0));
         // The wait starts at enabling, not at setting the interval: 30 + 100 = 130.
         t.SetEnabled(true, At(30));
       },
       At(130)},
      {"setting the interval restarts the wait",
       [](TimerSchedule& t) {
         t.SetInterval(milliseconds(100), At(0));
         t.SetEnabled(true, At(0));
         // Setting the interval again restarts the wait from the new time: 60 + 100 = 160.
         t.SetInterval(milliseconds(100), At(60));
       },
       At(160)},
      {"enabling an enabled timer does not",
       [](TimerSchedule& t) {
         t.SetInterval(milliseconds(100), At(0));
         t.SetEnabled(true, At(0));
         // Enabling an already enabled timer keeps the first due time, 0 + 100.
         t.SetEnabled(true, At(60));
       },
       At(100)},
      {"disabled, it never ticks",
       [](TimerSchedule& t) {
         t.SetInterval(milliseconds(100), At(0));
         t.SetEnabled(true, At(0));
         t.SetEnabled(false, At(10));
       },
       std::nullopt},
      {"enabled again, the wait starts afresh",
       [](TimerSchedule& t) {
         t.SetInterval(milliseconds(100), At(0));
         t.SetEnabled(true, At(0));
         t.SetEnabled(false, At(10));
         t.SetEnabled(true, At(50));
       },
       At(150)},
      {"an interval of 0 never ticks",
       [](TimerSchedule& t) {
         t.SetEnabled(true, At(0));
         // An interval of 0 means no ticks, even while the timer is enabled.
         t.SetInterval(milliseconds(0), At(5));
       },
       std::nullopt},
      // The next tick counts from the one taken, not from when its handler
      // ran, so a late or slow handler does not shift the ticks after it.
      {"a taken tick is followed one interval after its due time",
       [](TimerSchedule& t) {
         t.SetInterval(milliseconds(100), At(0));
         t.SetEnabled(true, At(0));
         t.TakeAt(At(0));
         // Each take moves the due time on from the previous due time, 100 then 200 then 300, even
         // though both takes happen at time 0.
         t.TakeAt(At(0));
       },
       At(300)},
      {"unless its handler sets the interval afresh",
       [](TimerSchedule& t) {
         t.SetInterval(milliseconds(100), At(0));
         t.SetEnabled(true, At(0));
         t.TakeAt(At(0));
         // A new interval set inside the handler counts from now: 103 + 40 = 143.
         t.SetInterval(milliseconds(40), At(103));
       },
       At(143)},
  };
  for (const auto& c : cases) {
    TimerSchedule schedule;
    c.steps(schedule);
    EXPECT_EQ(schedule.Due(), c.due) << c.name;
  }
}

}  // namespace
}  // namespace orvane::platform
