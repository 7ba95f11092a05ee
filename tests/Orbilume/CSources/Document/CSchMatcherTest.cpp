/*
 * Checks how schedule entries are matched against a moment in time. A filter decides whether one
 * entry accepts a moment, and a matcher returns the index of the first accepting entry, or -1 if
 * there is none. The filter tests run tables of moments, each through a newly loaded filter, and a
 * separate table covers the date arithmetic. The matcher tests keep a matcher alive while the
 * schedule is edited, so later answers depend on it having followed the edits. Undo loops and
 * random edits compare it with a matcher compiled on the spot.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "Lib3/LSources/CoreData/CRecordHolder.h"
#include "Orbilume/CSources/Document/CSchFilter.h"
#include "Orbilume/CSources/Document/CSchMatcher.h"
#include "tests/support/fixtures/ScheduleTestSupport.h"
#include "tests/support/fixtures/ShowTestSupport.h"

using namespace showtest;
using namespace schedtest;

namespace {

// Serves both as a failure message and as the value compared in the date tests. Since the weekday
// is part of the text, a right date with a wrong weekday counts as a difference there.
std::string Text(const SchDateTime& t) {
    char buf[64];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d w%d %02d:%02d:%02d", t.year, t.month, t.day, t.weekday, t.hour,
             t.minute, t.second);
    return buf;
}

bool Matches(CRecord* entry, const SchDateTime& t) {
    // A new filter for each question, so no result can depend on an entry or moment tried before.
    CSchFilter f;
    f.Load(entry);
    return f.Matches(t);
}

struct Case {
    const char* what;
    SchDateTime at;
    bool matches;
};

// Takes over the entry and deletes it at the end, which lets callers pass NewEntry directly. An
// entry must not be used again after this call.
void RunTable(CRecord* entry, std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(Matches(entry, c.at), c.matches) << c.what << " at " << Text(c.at);
    CRecord::Delete(entry);
}

TEST(CSchFilterTest, EmptyEntryMatchesAlways) {
    RunTable(NewEntry({}), {
                               {"new year", At(2024, 1, 1, 0), true},
                               {"leap day", At(2024, 2, 29, 12, 30, 15), true},
                               {"last second", At(2999, 12, 31, 23, 59, 59), true},
                           });
}

TEST(CSchFilterTest, OfficeHoursOnWeekdays) {
    Conditions c;
    // Ranges include both ends, and an hour stands for all of its minutes: 17:59:59 passes and
    // 18:00 does not. Weekdays run from 1 for Monday to 7 for Sunday, so 1-5 leaves out the
    // weekend.
    c.hour = "9-17";
    c.weekday = "1-5";
    RunTable(NewEntry(c), {
                              {"Monday opening", At(2024, 6, 3, 9), true},
                              {"Monday before", At(2024, 6, 3, 8, 59, 59), false},
                              {"Monday last second", At(2024, 6, 3, 17, 59, 59), true},
                              {"Monday closed", At(2024, 6, 3, 18), false},
                              {"Friday", At(2024, 6, 7, 12), true},
                              {"Saturday", At(2024, 6, 8, 12), false},
                              {"Sunday (7)", At(2024, 6, 9, 12), false},
                          });
}

// The night of Friday runs into Saturday: the hours after midnight count for the day before.
TEST(CSchFilterTest, FridayNightRunsIntoSaturday) {
    Conditions c;
    // Hours before the bar keep their date; hours after it move the candidate back one day before
    // the weekday is tested. Saturday 05:59 has hour 5 from the second list, becomes Friday and
    // passes. Friday 03:00 becomes Thursday, weekday 4, and fails. Saturday 22:00 is in the first
    // list, stays Saturday and fails.
    c.hour = "22-23|0-5";
    c.weekday = "5";
    RunTable(NewEntry(c), {
                              {"Friday 22:00", At(2024, 6, 7, 22), true},
                              {"Friday 21:59", At(2024, 6, 7, 21, 59, 59), false},
                              {"Saturday 00:00", At(2024, 6, 8, 0), true},
                              {"Saturday 05:59:59", At(2024, 6, 8, 5, 59, 59), true},
                              {"Saturday 06:00", At(2024, 6, 8, 6), false},
                              {"Friday 03:00 (Thursday's night)", At(2024, 6, 7, 3), false},
                              {"Saturday 22:00", At(2024, 6, 8, 22), false},
                              // The shift crosses a month end and a year end.
                              {"Saturday 1 June 02:00", At(2024, 6, 1, 2), true},
                              {"Friday 31 December 1999 23:00", At(1999, 12, 31, 23), true},
                              {"Saturday 1 January 2000 01:00", At(2000, 1, 1, 1), true},
                              {"Sunday 2 January 2000 01:00", At(2000, 1, 2, 1), false},
                          });
}

TEST(CSchFilterTest, DayConditions) {
    Conditions c31;
    // A month without a 31st has no match at all: the condition does not fall back to the month's
    // last day.
    c31.day = "31";
    RunTable(NewEntry(c31), {
                                {"January 31", At(2024, 1, 31, 10), true},
                                {"April 30", At(2024, 4, 30, 10), false},
                                {"May 31", At(2024, 5, 31, 10), true},
                                {"February 29", At(2024, 2, 29, 10), false},
                            });
    Conditions bar;
    bar.day = "1|";  // an empty shift part reads like none
    RunTable(NewEntry(bar), {
                                {"the 1st", At(2024, 3, 1, 0), true},
                                {"the 2nd", At(2024, 3, 2, 0), false},
                            });
    // Leap day just after midnight: the hour's shift moves 1 March back onto 29 February.
    Conditions leap;
    leap.month = "2";
    leap.day = "29";
    // With nothing before the bar, hour 0 counts solely for the previous day. 1 March 2024 becomes
    // 29 February and passes, while 1 March 2023 becomes 28 February and fails on the day. Hour 1
    // is in neither list, so it fails before the date matters.
    leap.hour = "|0";
    RunTable(NewEntry(leap),
             {
                 {"1 March 00:30 of a leap year", At(2024, 3, 1, 0, 30), true},
                 {"1 March 00:30 of a common year", At(2023, 3, 1, 0, 30), false},
                 {"29 February 00:30 itself", At(2024, 2, 29, 0, 30), false},  // shifts to the 28th
                 {"1 March 01:00", At(2024, 3, 1, 1), false},
             });
}

TEST(CSchFilterTest, ShiftListsOfEachField) {
    Conditions minute;
    minute.hour = "9";
    // The minute has to be handled before the hour, because its shift changes the hour that is
    // then tested. 10:02 becomes 09:02 and passes hour 9; 09:02 becomes 08:02 and fails; minute 5
    // is in neither list.
    minute.minute = "|0-4";  // the first minutes of an hour belong to the hour before
    RunTable(NewEntry(minute), {
                                   {"10:02", At(2024, 6, 3, 10, 2), true},
                                   {"09:02", At(2024, 6, 3, 9, 2), false},
                                   {"10:05", At(2024, 6, 3, 10, 5), false},
                               });
    Conditions weekday;
    // Saturday is in the table because it would pass if the weekday moved the candidate back a
    // day, as the hour list does.
    weekday.weekday = "|5";  // the weekday has no shift: an empty keep part matches nothing
    RunTable(NewEntry(weekday), {
                                    {"Friday", At(2024, 6, 7, 10), false},
                                    {"Saturday", At(2024, 6, 8, 10), false},
                                });
    Conditions year;
    // The year 2025 matches as itself, where a shift by a year would have made it 2024.
    year.year = "|2025";  // the year has no larger field: its shift keeps the candidate
    RunTable(NewEntry(year), {
                                 {"2025", At(2025, 3, 3, 10), true},
                                 {"2024", At(2024, 3, 3, 10), false},
                             });
    Conditions both;
    // One moment can therefore have several candidates at once, and it is enough that one passes
    // the larger fields. 1 June yields 1 June and 1 May, and the second passes month 5. 1 July
    // yields 1 July and 1 June, and both fail.
    both.day = "1|1";  // in both lists: the candidate stays and a shifted copy is added
    both.month = "5";
    RunTable(NewEntry(both), {
                                 {"1 May", At(2024, 5, 1, 10), true},
                                 {"1 June (1 May shifted)", At(2024, 6, 1, 10), true},
                                 {"1 July", At(2024, 7, 1, 10), false},
                             });
}

TEST(CSchFilterTest, Periods) {
    // The first number is the kind of repetition: 2 repeats daily here. The parts of both ends run
    // second, minute, hour, weekday, day, month, year. The begin is included and the end is not,
    // so 22:00 passes and 06:00 fails. An end smaller than the begin runs past midnight.
    const Period nightly{2, {0, 0, 22}, {0, 0, 6}};
    RunTable(NewEntry({}, {nightly}), {
                                          {"23:00", At(2024, 6, 3, 23), true},
                                          {"05:00", At(2024, 6, 4, 5), true},
                                          {"22:00", At(2024, 6, 3, 22), true},
                                          {"06:00", At(2024, 6, 4, 6), false},
                                          {"12:00", At(2024, 6, 3, 12), false},
                                      });
    // The morning part belongs to the evening before: Saturday 05:00 counts as Friday.
    Conditions friday;
    // The period moves the candidate before the conditions are tested. Saturday 05:00 lies in the
    // part after midnight and is tested as Friday, weekday 5. Friday 05:00 is tested as Thursday
    // and fails.
    friday.weekday = "5";
    RunTable(NewEntry(friday, {nightly}), {
                                              {"Friday 23:00", At(2024, 6, 7, 23), true},
                                              {"Saturday 05:00", At(2024, 6, 8, 5), true},
                                              {"Friday 05:00", At(2024, 6, 7, 5), false},
                                          });
    // Equal ends make an empty period, not one of a full day.
    RunTable(NewEntry({}, {Period{2, {0, 0, 8}, {0, 0, 8}}}), {
                                                                  {"08:00", At(2024, 6, 3, 8), false},
                                                                  {"12:00", At(2024, 6, 3, 12), false},
                                                              });
    // Weekly from Friday 22:00 to Monday 06:00 (weekday parts 1 Monday ... 7 Sunday).
    RunTable(NewEntry({}, {Period{3, {0, 0, 22, 5}, {0, 0, 6, 1}}}),
             {
                 {"Saturday noon", At(2024, 6, 8, 12), true},
                 {"Sunday", At(2024, 6, 9, 12), true},
                 {"Monday 05:00", At(2024, 6, 10, 5), true},
                 {"Monday 07:00", At(2024, 6, 10, 7), false},
                 {"Wednesday", At(2024, 6, 5, 12), false},
             });
    // Once, over a year end.
    RunTable(NewEntry({}, {Period{6, {0, 0, 23, 0, 31, 12, 2024}, {0, 0, 1, 0, 1, 1, 2025}}}),
             {
                 {"00:30 on New Year", At(2025, 1, 1, 0, 30), true},
                 {"22:00 on New Year's Eve", At(2024, 12, 31, 22), false},
                 {"a year later", At(2025, 12, 31, 23, 30), false},
             });
    // Monthly from the 28th to the 3rd: the first days count for the month before.
    Conditions february;
    // The month condition sees the month in which the period began. 1 March lies before the end on
    // the 3rd, so it counts as February and passes. 29 March lies after the begin on the 28th, so
    // it stays March and fails.
    february.month = "2";
    RunTable(NewEntry(february, {Period{4, {0, 0, 12, 0, 28}, {0, 0, 12, 0, 3}}}),
             {
                 {"1 March", At(2024, 3, 1, 10), true},
                 {"29 February", At(2024, 2, 29, 10), true},
                 {"29 March", At(2024, 3, 29, 10), false},
             });
    // Yearly over the leap day, and two periods: either accepts.
    RunTable(NewEntry({}, {Period{5, {0, 0, 12, 0, 28, 2}, {0, 0, 12, 0, 1, 3}}, Period{0, {10}, {20}}}),
             {
                 {"leap day", At(2024, 2, 29, 9), true},
                 {"seconds 10-19 of a minute", At(2024, 7, 1, 9, 0, 15), true},
                 {"neither", At(2024, 7, 1, 9, 0, 25), false},
             });
    // Missing parts read as their minimum: a daily period stored as hour only.
    RunTable(NewEntry({}, {Period{2, {}, {0, 0, 1}}}), {
                                                           {"00:30", At(2024, 6, 3, 0, 30), true},
                                                           {"01:00", At(2024, 6, 3, 1), false},
                                                       });
}

TEST(SchDateTimeTest, DecrementsAcrossBoundaries) {
    struct Case {
        const char* what;
        SchDateTime in;
        // The decrement under test is part of the row, so one loop can cover minute, hour, day,
        // month and year.
        void (*dec)(SchDateTime&);
        SchDateTime out;
    };
    // When the target month is too short, the day drops to its last one: 31 March 2024 less a
    // month is 29 February, and 29 February 2024 less a year is 28 February 2023. The weekday has
    // to follow the new date as well, since the compared text includes it.
    const Case cases[] = {
        {"minute over a leap day", At(2024, 3, 1, 0, 0), SchDateTime::DecMinute, At(2024, 2, 29, 23, 59)},
        {"minute within an hour", At(2024, 3, 1, 5, 30), SchDateTime::DecMinute, At(2024, 3, 1, 5, 29)},
        {"hour over a year end", At(2025, 1, 1, 0, 10), SchDateTime::DecHour, At(2024, 12, 31, 23, 10)},
        {"day over a common February", At(2023, 3, 1, 8), SchDateTime::DecDay, At(2023, 2, 28, 8)},
        {"day over April", At(2024, 5, 1, 8), SchDateTime::DecDay, At(2024, 4, 30, 8)},
        {"month from the 31st", At(2024, 3, 31, 8), SchDateTime::DecMonth, At(2024, 2, 29, 8)},
        {"month over a year end", At(2024, 1, 15, 8), SchDateTime::DecMonth, At(2023, 12, 15, 8)},
        {"year from a leap day", At(2024, 2, 29, 8), SchDateTime::DecYear, At(2023, 2, 28, 8)},
    };
    for (const Case& c : cases) {
        // The decrement changes its argument in place, so it works on a copy of the constant row.
        SchDateTime t = c.in;
        c.dec(t);
        EXPECT_EQ(Text(t), Text(c.out)) << c.what;
    }
    // Within the day DecMinute and DecHour leave the weekday as it was (no normalising).
    SchDateTime odd = At(2024, 6, 3, 10, 5);
    // 3 June 2024 is a Monday, so 6 is deliberately wrong. Going from 10:05 to 09:04 crosses no
    // day, and the wrong value has to survive; a recomputed weekday would read 1.
    odd.weekday = 6;
    SchDateTime::DecMinute(odd);
    SchDateTime::DecHour(odd);
    EXPECT_EQ(odd.weekday, 6);
    // Normalize: a day past the month's end, month 0.
    SchDateTime feb{2024, 2, 30, 0, 0, 0, 0};
    SchDateTime::Normalize(feb);
    // Day 30 is cut to the last day of that February and does not run on into March. The weekday,
    // given as 0, is filled in as 4 for Thursday.
    EXPECT_EQ(Text(feb), "2024-02-29 w4 00:00:00");
    SchDateTime zero{2024, 0, 15, 0, 0, 0, 0};
    SchDateTime::Normalize(zero);
    EXPECT_EQ(zero.month, 1);
}

// Holds a document with its schedule and an editor that records changes for undo. Tests create a
// matcher on the schedule, change entries through the helpers, and ask the same matcher again.
class Matcher : public ::testing::Test {
protected:
    // Fetched from the holder on each call, so the helpers reach the current schedule even after
    // the whole record has been replaced.
    CRecordRef Schedule() { return h.Schedule(); }
    void Insert(uint32_t at, CRecord* entry) {
        // The entry belongs to the schedule from here on, so tests do not delete it. Passing the
        // editor is what lets the undo loops take the insert back. A failed assertion leaves this
        // helper but not the test that called it.
        ASSERT_TRUE(Schedule().InsertRecord(&editor, T::kSchdEntries, at, entry));
    }
    // The ref is built on slot n of the entry array and not on a particular entry. Take a new one
    // after an insert, a removal or a move.
    CRecordRef Entry(uint32_t n) { return CRecordRef(&(*Schedule()->GetRecordArray(T::kSchdEntries))[n]); }
    // The matcher agrees with one compiled afresh at each time.
    void ExpectFresh(const CSchMatcher& m, const char* what) {
        CSchMatcher fresh(Schedule());
        ASSERT_EQ(m.Count(), fresh.Count()) << what;
        // 24 hours on each of 1 to 7 June 2024 make 168 moments that cover each weekday once,
        // enough to tell apart filters that differ by whole hours or weekdays.
        for (int hour = 0; hour < 24; hour += 1)
            for (int day = 1; day <= 7; ++day)
                ASSERT_EQ(m.IndexOf(At(2024, 6, day, hour)), fresh.IndexOf(At(2024, 6, day, hour)))
                    << what << " day " << day << " hour " << hour;
    }

    UndoDocument doc;
    LHandler editor{&doc};
    CDocModelHolder h;
};

TEST_F(Matcher, FirstMatchingEntryWins) {
    Conditions office;
    office.hour = "9-17";
    Insert(0, NewEntry(office));
    Insert(1, NewEntry({}));
    CSchMatcher m(Schedule());
    // Both entries accept 10:00 and the lower index wins. 20:00 is outside the office hours, so
    // the search goes on to the second entry.
    EXPECT_EQ(m.IndexOf(At(2024, 6, 3, 10)), 0);
    EXPECT_EQ(m.IndexOf(At(2024, 6, 3, 20)), 1);
    // An empty ref stands for having no schedule: the matcher can still be asked and finds
    // nothing.
    CSchMatcher none(CRecordRef{});
    EXPECT_EQ(none.IndexOf(At(2024, 6, 3, 10)), -1);
}

TEST_F(Matcher, FollowsEditsThroughTheSetters) {
    // Compiled while the schedule is empty and not built again in this test, so each later answer
    // rests on change notices alone.
    CSchMatcher m(Schedule());
    // The value named eight is 20:00, a time outside the office hours.
    const SchDateTime ten = At(2024, 6, 3, 10), eight = At(2024, 6, 3, 20);
    EXPECT_EQ(m.IndexOf(ten), -1);
    Conditions office;
    office.hour = "9-17";
    Insert(0, NewEntry(office, {}, "office"));
    EXPECT_EQ(m.IndexOf(ten), 0);
    EXPECT_EQ(m.IndexOf(eight), -1);
    // Inserted in front, so the office entry moves to index 1 and its filter has to move along.
    Insert(0, NewEntry({}, {}, "always"));
    EXPECT_EQ(m.IndexOf(eight), 0);
    // A condition changed.
    ASSERT_TRUE(Entry(0).SetString(&editor, T::kScevHour, LString("20")));
    // The first entry now accepts hour 20 alone, so 10:00 falls through to the office entry behind
    // it.
    EXPECT_EQ(m.IndexOf(ten), 1);
    EXPECT_EQ(m.IndexOf(eight), 0);
    // A period appended, then its end moved by a part write.
    const int32_t p = USchedule::AppendPeriod(Entry(1), &editor, NewPeriod(Period{2, {0, 0, 9}, {0, 0, 11}}));
    ASSERT_EQ(p, 0);
    // 12:00 lies within the hours 9-17 but after the period's end at 11:00. Conditions and periods
    // must both accept.
    EXPECT_EQ(m.IndexOf(At(2024, 6, 3, 12)), -1);
    CRecordRef period(&(*Entry(1)->GetRecordArray(T::kScevPeriods))[0]);
    // Part 2 is the hour, so the end moves from 11:00 to 13:00 and 12:00 falls inside. The write
    // goes to a record two levels below the schedule, and the matcher has to notice it there too.
    ASSERT_TRUE(CRecordHolder::SetDateTimePart(period, &editor, T::kScepEnd, 2, 13));
    EXPECT_EQ(m.IndexOf(At(2024, 6, 3, 12)), 1);
    Entry(1).DeleteElement(&editor, T::kScevPeriods, 0);
    // With its last period gone the entry is limited by its conditions alone, so 16:00 passes
    // again.
    EXPECT_EQ(m.IndexOf(At(2024, 6, 3, 16)), 1);
    // An entry removed.
    Schedule().DeleteElement(&editor, T::kSchdEntries, 0);
    // The entry for hour 20 is gone, and the office entry has moved down to index 0.
    EXPECT_EQ(m.IndexOf(eight), -1);
    EXPECT_EQ(m.IndexOf(ten), 0);
    // Undoing everything brings the empty schedule back, step by step.
    while (doc.queue.Perform(0)) ExpectFresh(m, "undo");
    // The loop ends when the queue has nothing more to undo, which must be the state before the
    // first insert.
    EXPECT_EQ(m.Count(), 0u);
}

// Moving an entry within the list moves its filter with it.
TEST_F(Matcher, FollowsMoves) {
    Conditions office;
    office.hour = "9-17";
    Insert(0, NewEntry(office, {}, "office"));
    Insert(1, NewEntry({}, {}, "always"));
    CSchMatcher m(Schedule());
    EXPECT_EQ(m.IndexOf(At(2024, 6, 3, 20)), 1);
    // The target position is counted in the list before the move: in a list of two, 2 means behind
    // the last entry.
    Schedule().MoveRecord(&editor, T::kSchdEntries, 0, 2);  // office after always
    EXPECT_EQ(m.IndexOf(At(2024, 6, 3, 20)), 0);
    // Only the first entry matches now, whatever the time, as "always" leads.
    EXPECT_EQ(m.IndexOf(At(2024, 6, 3, 10)), 0);
    // Edits the entry after it has moved. If its filter had stayed at the old place, the change
    // would reach the wrong one.
    ASSERT_TRUE(Entry(1).SetString(&editor, T::kScevHour, LString("21")));  // the office entry, now at 1
    Schedule().MoveRecord(&editor, T::kSchdEntries, 1, 0);
    EXPECT_EQ(m.IndexOf(At(2024, 6, 3, 21)), 0);
    // The moved entry accepts hour 21 alone, so 10:00 falls through to the entry behind it.
    EXPECT_EQ(m.IndexOf(At(2024, 6, 3, 10)), 1);
    while (doc.queue.Perform(0)) ExpectFresh(m, "undo");
}

// A replaced schedule record is compiled anew; edits elsewhere leave the filters alone.
TEST_F(Matcher, ScheduleReplacedAsAWhole) {
    Insert(0, NewEntry({}));
    CSchMatcher m(Schedule());
    EXPECT_EQ(m.Count(), 1u);
    CRecord* root = h.Root();
    CRecord* fresh = CRecord::New(T::Type(T::kSCHD));
    ASSERT_NE(fresh, nullptr);
    // The third argument takes the place of the deleted schedule, so the document still has one,
    // now without entries.
    CRecordRef(&root).DeleteSubRecord(&editor, T::kObmxSchedule, fresh);
    EXPECT_EQ(m.Count(), 0u);
    EXPECT_EQ(m.IndexOf(At(2024, 6, 3, 10)), -1);
    // Goes into the new record. The matcher was created on the old one, so it finds this entry
    // only if it has switched over.
    Insert(0, NewEntry({}));
    EXPECT_EQ(m.IndexOf(At(2024, 6, 3, 10)), 0);
}

// Random edits, inserts, removes and moves: the matcher always equals a fresh compile.
TEST_F(Matcher, RandomEditsAgreeWithAFreshCompile) {
    CSchMatcher m(Schedule());
    // A fixed seed starts each run from the same generator state, which helps when a failure has
    // to be repeated.
    std::mt19937 rng(36);
    // The choices mix no condition, plain ranges, a night over midnight and a list with a shift
    // part alone. Among the weekdays, "|2" accepts no day at all, so entries that can never match
    // take part too.
    const char* hours[] = {"", "9-17", "22-23|0-5", "|0-3", "0-11", "12-23", "5"};
    const char* weekdays[] = {"", "1-5", "6,7", "3", "|2"};
    for (int step = 0; step < 300; ++step) {
        const uint32_t count = Schedule()->ArrayCount(T::kSchdEntries);
        // Two of the six outcomes insert and one removes, so the list tends to grow over the run.
        switch (rng() % 6) {
            case 0:
            case 1: {
                Conditions c;
                c.hour = hours[rng() % 7];
                c.weekday = weekdays[rng() % 5];
                // The modulus count + 1 allows the position behind the last entry. The other cases
                // skip an empty list, where rng() % count would divide by zero.
                Insert(count ? rng() % (count + 1) : 0, NewEntry(c));
                break;
            }
            case 2:
                if (count) Schedule().DeleteElement(&editor, T::kSchdEntries, rng() % count);
                break;
            case 3:
                if (count)
                    Schedule().MoveRecord(&editor, T::kSchdEntries, rng() % count, rng() % (count + 1));
                break;
            case 4:
                if (count) {
                    ASSERT_TRUE(Entry(rng() % count)
                                    .SetString(&editor, T::kScevWeekday, LString(weekdays[rng() % 5])));
                }
                break;
            default:
                if (count) {
                    // The two hours are drawn independently: a later from gives a period over
                    // midnight, and equal hours give an empty one.
                    const uint32_t from = rng() % 24, to = rng() % 24;
                    (void)USchedule::AppendPeriod(Entry(rng() % count), &editor,
                                                  NewPeriod(Period{2, {0, 0, from}, {0, 0, to}}));
                }
                break;
        }
        // Compares after steps 0, 10 and so on up to 290; the call behind the loop covers the nine
        // steps that follow.
        if (step % 10 == 0) ExpectFresh(m, "edit");
    }
    ExpectFresh(m, "end");
}

}  // namespace
