#include "reports/email.h"

#include <ctime>

#include "reports/not_built.h"

namespace qorvane {

// No mail goes out yet, and no scheduled slot is ever due, so the page's
// periodic jobs do nothing.

EmailResult send_report_email(DbState&, const EmailPayload&) { return EmailResult{false, reports_not_available_text}; }

EmailResult send_custom_email(DbState&, const CustomEmailPayload&) {
    return EmailResult{false, reports_not_available_text};
}

bool check_time_slot_due(const AppHandle&, const std::string&, const std::string&) { return false; }

bool check_monthly_slot_due(const AppHandle&, const std::string&, std::int64_t, const std::string&) { return false; }

std::pair<bool, std::string> check_daily_email_needed(const AppHandle&) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return {false, date};
}

void mark_daily_email_sent(const AppHandle&) {}

}  // namespace qorvane
