#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace qorvane::platform {

// The local clock (the C library's local time, TZ honoured), read once: every
// date, month and time taken from one reading belongs to the same moment.
struct LocalTime {
    std::tm calendar{};
    int milliseconds = 0;
};
LocalTime local_now();

// A local time in strftime's format.
std::string format_local_time(const std::tm& calendar, const char* format);

// "%Y-%m-%d %H:%M:%S" in local time of a file time.
std::string format_file_time(std::filesystem::file_time_type time);

}  // namespace qorvane::platform
