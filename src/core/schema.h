#pragma once

#include <filesystem>
#include <string_view>

#include "db/database.h"

namespace qorvane {

inline constexpr const char* database_file_name = "qorvane_billing.sqlite";

// Creates any missing table, index or the settings row, sets negative stock to 0
// and adds the columns later versions introduced. Only a failure of the table
// script is reported; the clamp and the column additions never stop a start.
ErrorOr<void> init_db(Connection& connection);

// Adds the column when the table lacks it; reports nothing.
void add_column_if_missing(Connection& connection, std::string_view table, std::string_view column,
                           std::string_view declaration);

}  // namespace qorvane
