#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

namespace qorvane {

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
