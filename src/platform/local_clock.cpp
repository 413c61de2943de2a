/*
 * Reads the system clock once into local calendar fields plus milliseconds, and formats such
 * fields, or a file's time converted to the system clock, with strftime.
 */
#include "platform/local_clock.h"

#include <chrono>

namespace qorvane::platform {

LocalTime local_now() {
    auto now = std::chrono::system_clock::now();
    auto seconds = std::chrono::system_clock::to_time_t(now);
    LocalTime local;
    localtime_r(&seconds, &local.calendar);
    // The milliseconds come from the same reading as the seconds: 1234567 ms since the epoch gives
    // 567.
    local.milliseconds = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    return local;
}

std::string format_local_time(const std::tm& calendar, const char* format) {
    char text[64];
    // strftime gives 0 when the text would not fit in 64 bytes, and that yields an empty string.
    auto length = std::strftime(text, sizeof text, format, &calendar);
    return std::string(text, length);
}

std::string format_file_time(std::filesystem::file_time_type time) {
    auto seconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(time)));
    std::tm calendar{};
    if (!localtime_r(&seconds, &calendar))
        return {};
    return format_local_time(calendar, "%Y-%m-%d %H:%M:%S");
}

}  // namespace qorvane::platform
