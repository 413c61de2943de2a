#pragma once

#include <filesystem>
#include <string_view>

#include "db/database.h"

namespace qorvane {

inline constexpr const char* database_file_name = "qorvane_billing.sqlite";

// Defines the stock rounding in the connection's SQL (core/stock.h), then
// creates any missing table, index or the settings row, sets negative stock to 0
// (and rounds every stock to the stock rule) and adds the columns later versions
// introduced, all in one transaction. A failure of the table script or of the
// commit fails the start; the clamp and the column additions never stop a start,
// but their failures are written to standard error.
ErrorOr<void> init_db(Connection& connection);

// What start-up makes of a database file, checked: init_db runs on it (so it
// changes the file; give it a private copy), then every table of the current
// layout must hold every one of its columns, and no other column of those
// tables may be one that must hold a value but has no default. The error says
// what start-up could not do or which table and column are at fault.
ErrorOr<void> upgrade_and_check_layout(Connection& connection);

// Adds the column when the table lacks it.
ErrorOr<void> add_column_if_missing(Connection& connection, std::string_view table, std::string_view column,
                                    std::string_view declaration);

}  // namespace qorvane
