#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>

#include "core/app.h"

namespace qorvane {

// Whether a scheduled report slot is due now; a due slot is marked at once.
bool check_time_slot_due(const AppHandle& app, const std::string& marker_key, const std::string& target_time);
bool check_monthly_slot_due(const AppHandle& app, const std::string& marker_key, std::int64_t target_day,
                            const std::string& target_time);

// Whether today's daily mail is still to send, with today's local date.
std::pair<bool, std::string> check_daily_email_needed(const AppHandle& app);
void mark_daily_email_sent(const AppHandle& app);

// The local clock, read once; every date, month and time of a call comes from
// one reading.
std::tm read_local_clock();

// The slot checks at one reading of the local clock, with the folder that
// holds the markers; the commands pass the data folder and the clock's
// reading now.
bool time_slot_due_at(const std::filesystem::path& folder, const std::string& marker_key,
                      const std::string& target_time, const std::tm& local_now);
bool monthly_slot_due_at(const std::filesystem::path& folder, const std::string& marker_key, std::int64_t target_day,
                         const std::string& target_time, const std::tm& local_now);

}  // namespace qorvane
