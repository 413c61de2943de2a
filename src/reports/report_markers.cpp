// The report slots and the daily-mail marker: small files in the data folder,
// each holding the local date (or month) on which it last fired.
#include "reports/report_markers.h"

#include "platform/local_clock.h"
#include "platform/marker_files.h"
#include "platform/numbers.h"
#include "platform/unicode.h"

namespace qorvane {
namespace {

constexpr const char* daily_email_marker = ".last_daily_email_date";

std::string local_date(const std::tm& local) { return platform::format_local_time(local, "%Y-%m-%d"); }

// A key becomes part of a file name; a path separator, a colon or NUL would make
// it name another file.
bool is_usable_marker_key(const std::string& key) {
    return key.find_first_of(std::string_view("\\/:\0", 4)) == std::string::npos;
}

// Whether the clock's minute lies from the target's minute to five minutes
// after it, the same day. Hours and minutes outside their usual range count
// as they are (7:60 is 8:00); a target beyond the day never falls due.
bool in_window(const std::string& target_time, const std::tm& local_now) {
    auto text = platform::trim_white_space(target_time);
    if (text.empty())
        return false;
    auto colon = text.find(':');
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos)
        return false;
    auto hours = platform::read_signed_integer(text.substr(0, colon));
    auto minutes = platform::read_signed_integer(text.substr(colon + 1));
    if (!hours || !minutes)
        return false;
    std::int64_t target = 0;
    if (__builtin_mul_overflow(*hours, std::int64_t{60}, &target) || __builtin_add_overflow(target, *minutes, &target))
        return false;  // far outside any day
    std::int64_t current = std::int64_t{local_now.tm_hour} * 60 + local_now.tm_min;
    std::int64_t since = 0;
    if (__builtin_sub_overflow(current, target, &since))
        return false;
    return since >= 0 && since <= 5;
}

}  // namespace

bool time_slot_due_at(const std::filesystem::path& folder, const std::string& marker_key,
                      const std::string& target_time, const std::tm& local_now) {
    if (!is_usable_marker_key(marker_key) || !in_window(target_time, local_now))
        return false;
    auto marker = folder / (".slot_" + marker_key);
    auto today = local_date(local_now);
    if (platform::marker_holds(marker, today))
        return false;
    platform::write_marker(marker, today);
    return true;
}

bool monthly_slot_due_at(const std::filesystem::path& folder, const std::string& marker_key, std::int64_t target_day,
                         const std::string& target_time, const std::tm& local_now) {
    if (target_day <= 0 || !is_usable_marker_key(marker_key))
        return false;
    if (platform::trim_white_space(target_time).empty())
        return false;
    // No fallback to a short month's last day: day 31 is skipped in April.
    if (local_now.tm_mday != target_day || !in_window(target_time, local_now))
        return false;
    auto marker = folder / (".slot_monthly_" + marker_key);
    auto month = platform::format_local_time(local_now, "%Y-%m");
    if (platform::marker_holds(marker, month))
        return false;
    platform::write_marker(marker, month);
    return true;
}

bool check_time_slot_due(const AppHandle& app, const std::string& marker_key, const std::string& target_time) {
    return time_slot_due_at(app.data_dir, marker_key, target_time, platform::local_now().calendar);
}

bool check_monthly_slot_due(const AppHandle& app, const std::string& marker_key, std::int64_t target_day,
                            const std::string& target_time) {
    return monthly_slot_due_at(app.data_dir, marker_key, target_day, target_time, platform::local_now().calendar);
}

std::pair<bool, std::string> check_daily_email_needed(const AppHandle& app) {
    auto today = local_date(platform::local_now().calendar);
    return {!platform::marker_holds(app.data_dir / daily_email_marker, today), today};
}

void mark_daily_email_sent(const AppHandle& app) {
    platform::write_marker(app.data_dir / daily_email_marker, local_date(platform::local_now().calendar));
}

}  // namespace qorvane
