#pragma once

namespace qorvane {

// What the report and mail commands answer until their subsystem is built.
inline constexpr const char* reports_not_available_text = "Reports and e-mail are not available yet.";

}  // namespace qorvane
