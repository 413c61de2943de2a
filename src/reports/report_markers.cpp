// The report slots and the daily-mail marker: small files in the data folder,
// each holding the local date (or month) on which it last fired.
#include "reports/report_markers.h"

#include <fstream>
#include <iterator>
#include <optional>

#include "platform/numbers.h"
#include "platform/unicode.h"

namespace qorvane {
namespace {

constexpr const char* daily_email_marker = ".last_daily_email_date";

std::string local_text(const std::tm& local, const char* format) {
    char text[32];
    std::size_t length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}

std::string local_date(const std::tm& local) { return local_text(local, "%Y-%m-%d"); }

// A missing, unreadable or non-UTF-8 marker holds nothing.
bool marker_holds(const std::filesystem::path& file, const std::string& expected) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || !platform::is_valid_utf8(content))
        return false;
    return platform::trim_white_space(content) == expected;
}

// A failed write is not reported: the slot then fires again in its window.
void write_marker(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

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

std::tm read_local_clock() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

bool time_slot_due_at(const std::filesystem::path& folder, const std::string& marker_key,
                      const std::string& target_time, const std::tm& local_now) {
    if (!is_usable_marker_key(marker_key) || !in_window(target_time, local_now))
        return false;
    auto marker = folder / (".slot_" + marker_key);
    auto today = local_date(local_now);
    if (marker_holds(marker, today))
        return false;
    write_marker(marker, today);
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
    auto month = local_text(local_now, "%Y-%m");
    if (marker_holds(marker, month))
        return false;
    write_marker(marker, month);
    return true;
}

bool check_time_slot_due(const AppHandle& app, const std::string& marker_key, const std::string& target_time) {
    return time_slot_due_at(app.data_dir, marker_key, target_time, read_local_clock());
}

bool check_monthly_slot_due(const AppHandle& app, const std::string& marker_key, std::int64_t target_day,
                            const std::string& target_time) {
    return monthly_slot_due_at(app.data_dir, marker_key, target_day, target_time, read_local_clock());
}

std::pair<bool, std::string> check_daily_email_needed(const AppHandle& app) {
    auto today = local_date(read_local_clock());
    return {!marker_holds(app.data_dir / daily_email_marker, today), today};
}

void mark_daily_email_sent(const AppHandle& app) {
    write_marker(app.data_dir / daily_email_marker, local_date(read_local_clock()));
}

}  // namespace qorvane
