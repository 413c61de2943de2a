#pragma once

namespace qorvane {

// What a command of the costs side answers until its subsystem is built.
inline constexpr const char* costs_not_available_text = "Costs and wastage are not available yet.";

}  // namespace qorvane
