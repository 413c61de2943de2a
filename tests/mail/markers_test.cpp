// The report slot markers at chosen moments of the local clock.
#include <gtest/gtest.h>

#include <fstream>

#include "reports/report_markers.h"
#include "support/test_env.h"

namespace qorvane {
namespace {

// Only the date and clock fields are set. tm_year counts from 1900 and tm_mon from 0, so at(2025,
// 3, 10, 21, 0) gives tm_year 125 and tm_mon 2, and the other fields stay zero.
std::tm at(int year, int month, int day, int hour, int minute, int second = 0) {
    std::tm moment{};
    moment.tm_year = year - 1900;
    moment.tm_mon = month - 1;
    moment.tm_mday = day;
    moment.tm_hour = hour;
    moment.tm_min = minute;
    moment.tm_sec = second;
    return moment;
}

// Each test gets its own TestEnv with an empty markers folder under it.
class SlotMarkers : public ::testing::Test {
protected:
    testing::TestEnv env;
    std::filesystem::path folder = env.root() / "markers";
    void SetUp() override { std::filesystem::create_directories(folder); }

    std::string marker(const std::string& name) {
        std::ifstream in(folder / name, std::ios::binary);
        return in ? std::string(std::istreambuf_iterator<char>(in), {}) : "<none>";
    }
    void write(const std::string& name, const std::string& content) {
        std::ofstream(folder / name, std::ios::binary) << content;
    }
    // Defaults to the key daily_report_1, whose marker file is .slot_daily_report_1.
    bool daily(const std::string& time, const std::tm& now, const std::string& key = "daily_report_1") {
        return time_slot_due_at(folder, key, time, now);
    }
};

// Each call with no marker: only the window itself decides.
TEST_F(SlotMarkers, WindowEdgesAndTargetTexts) {
    struct Case {
        std::string time;
        std::tm now;
        bool due;
    };
    // A slot is due from its minute through five minutes later: for 21:00, 21:00:00 to 21:05:59.
    // The text is hours and minutes added together, so 7:60 and 0:480 both mean 8:00. Spaces count
    // only around the whole text. Results past 23:59, and any overflow, are never due.
    std::vector<Case> cases{
        {"21:00", at(2025, 3, 10, 20, 59, 59), false},
        {"21:00", at(2025, 3, 10, 21, 0, 0), true},
        {"21:00", at(2025, 3, 10, 21, 5, 59), true},
        {"21:00", at(2025, 3, 10, 21, 6, 0), false},
        {"23:58", at(2025, 3, 10, 23, 59, 59), true},
        {"23:58", at(2025, 3, 11, 0, 0, 0), false},  // no window past midnight
        {"7:60", at(2025, 3, 10, 8, 0), true},
        {"0:480", at(2025, 3, 10, 8, 2), true},
        {"+8:-0", at(2025, 3, 10, 8, 0), true},
        {"  9:05 \t", at(2025, 3, 10, 9, 5), true},
        {"9 :05", at(2025, 3, 10, 9, 5), false},
        {"9: 05", at(2025, 3, 10, 9, 5), false},
        {"9:05:00", at(2025, 3, 10, 9, 5), false},
        {"905", at(2025, 3, 10, 9, 5), false},
        {"", at(2025, 3, 10, 9, 5), false},
        {":05", at(2025, 3, 10, 0, 5), false},
        {"9:0x5", at(2025, 3, 10, 9, 5), false},
        {"24:00", at(2025, 3, 10, 23, 59), false},
        {"9223372036854775807:0", at(2025, 3, 10, 9, 5), false},
        {"-9223372036854775808:-9223372036854775808", at(2025, 3, 10, 9, 5), false},
        {"9223372036854775808:0", at(2025, 3, 10, 9, 5), false},
        {"0:9223372036854775807", at(2025, 3, 10, 9, 5), false},
    };
    for (const auto& c : cases) {
        // Each case starts with no marker, so a case that fires cannot block the next one on the
        // same date.
        std::filesystem::remove(folder / ".slot_daily_report_1");
        EXPECT_EQ(daily(c.time, c.now), c.due) << c.time << " at " << c.now.tm_hour << ":" << c.now.tm_min;
    }
}

// Firing writes the date to the key's marker, and later calls in the same window return false. A
// new date fires again and overwrites the marker.
TEST_F(SlotMarkers, DailySlotFiresOncePerDayPerKey) {
    EXPECT_TRUE(daily("21:00", at(2025, 3, 10, 21, 0)));
    EXPECT_EQ(marker(".slot_daily_report_1"), "2025-03-10");
    EXPECT_FALSE(daily("21:00", at(2025, 3, 10, 21, 0, 30)));
    EXPECT_FALSE(daily("21:00", at(2025, 3, 10, 21, 5)));
    EXPECT_TRUE(daily("21:00", at(2025, 3, 10, 21, 5), "drive_report_1"));  // another key, its own marker
    EXPECT_TRUE(daily("21:00", at(2025, 3, 11, 21, 0)));
    EXPECT_EQ(marker(".slot_daily_report_1"), "2025-03-11");

    write(".slot_daily_report_2", " 2025-03-11\r\n");  // white space around it is ignored
    EXPECT_FALSE(daily("9:00", at(2025, 3, 11, 9, 0), "daily_report_2"));
    write(".slot_daily_report_2", "\xff\xfe");  // not UTF-8: holds nothing
    EXPECT_TRUE(daily("9:00", at(2025, 3, 11, 9, 0), "daily_report_2"));
}

// Keys with a slash, a backslash, a colon or a NUL byte make both checks return false before any
// marker file is made.
TEST_F(SlotMarkers, RefusedKeysTouchNoFile) {
    for (const std::string& key : std::vector<std::string>{"a/b", "..\\x", "c:d", "/", std::string("a\0b", 3)}) {
        EXPECT_FALSE(daily("9:00", at(2025, 3, 11, 9, 0), key)) << key;
        EXPECT_FALSE(monthly_slot_due_at(folder, key, 11, "9:00", at(2025, 3, 11, 9, 0))) << key;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(SlotMarkers, MonthlySlotFiresOnItsDayOncePerMonth) {
    // All calls share the key "monthly", and so one marker file.
    auto monthly = [&](std::int64_t day, const std::string& time, const std::tm& now) {
        return monthly_slot_due_at(folder, "monthly", day, time, now);
    };
    // Day 0, a blank time, the wrong day and a time outside the window are all not due, and none
    // of them writes a marker, as the empty folder shows.
    EXPECT_FALSE(monthly(0, "9:00", at(2025, 3, 5, 9, 0)));
    EXPECT_FALSE(monthly(5, " ", at(2025, 3, 5, 9, 0)));
    EXPECT_FALSE(monthly(5, "9:00", at(2025, 3, 4, 9, 0)));
    EXPECT_FALSE(monthly(5, "9:00", at(2025, 3, 5, 9, 6)));
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    // 9:03 is inside the 9:00 to 9:05 window, and the marker then holds the year and month.
    EXPECT_TRUE(monthly(5, "9:00", at(2025, 3, 5, 9, 3)));
    EXPECT_EQ(marker(".slot_monthly_monthly"), "2025-03");
    EXPECT_FALSE(monthly(5, "9:00", at(2025, 3, 5, 9, 4)));
    // A new month fires again on the same day.
    EXPECT_TRUE(monthly(5, "9:00", at(2025, 4, 5, 9, 0)));
    EXPECT_TRUE(std::filesystem::exists(folder / ".slot_monthly_monthly"));
    // The marker name is .slot_monthly_ followed by the key, so the key "monthly" does not give
    // .slot_monthly.
    EXPECT_FALSE(std::filesystem::exists(folder / ".slot_monthly"));

    // Day 31 is skipped in a 30-day month: no fallback to its last day.
    for (int day = 1; day <= 30; ++day)
        EXPECT_FALSE(monthly(31, "9:00", at(2025, 4, day, 9, 0))) << day;
    // The largest int64 day matches no date in the month.
    EXPECT_FALSE(monthly(std::numeric_limits<std::int64_t>::max(), "9:00", at(2025, 4, 30, 9, 0)));
}

// The date comes back as 10 characters. Once it is marked, the same date is no longer needed.
// Writing an older date into .last_daily_email_date makes the email needed again. Through call(),
// the command refuses callers who are not logged in.
TEST(DailyEmailMarker, NeededUntilMarkedToday) {
    testing::TestEnv env;
    auto app = env.start();
    auto [needed, today] = check_daily_email_needed(app->handle);
    EXPECT_TRUE(needed);
    EXPECT_EQ(today.size(), 10u);
    mark_daily_email_sent(app->handle);
    EXPECT_EQ(check_daily_email_needed(app->handle), std::make_pair(false, today));

    std::ofstream(app->handle.data_dir / ".last_daily_email_date") << "1999-01-01";
    EXPECT_EQ(check_daily_email_needed(app->handle), std::make_pair(true, today));
    EXPECT_EQ(testing::call(*app, "check_daily_email_needed"), "err You must be logged in.");
}

}  // namespace
}  // namespace qorvane
