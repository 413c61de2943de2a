#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/app.h"
#include "core/states.h"
#include "records/email_payload.h"

namespace qorvane {

// Mail through the shop's Gmail account. Every outcome is an EmailResult; the
// database lock is held only while the sending account is read.
EmailResult send_report_email(DbState& db, const MailTransport& transport, const EmailPayload& payload);
EmailResult send_custom_email(DbState& db, const MailTransport& transport, const CustomEmailPayload& payload);

// Whether a scheduled report slot is due now; a due slot is marked at once.
bool check_time_slot_due(const AppHandle& app, const std::string& marker_key, const std::string& target_time);
bool check_monthly_slot_due(const AppHandle& app, const std::string& marker_key, std::int64_t target_day,
                            const std::string& target_time);

// Whether today's daily mail is still to send, with today's local date.
std::pair<bool, std::string> check_daily_email_needed(const AppHandle& app);
void mark_daily_email_sent(const AppHandle& app);

}  // namespace qorvane
