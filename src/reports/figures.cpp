/*
 * Helpers that run a statement and read the first column of its first row as a real or an integer;
 * or_zero turns a failed real reading into 0.
 */
#include "reports/figures.h"

namespace qorvane {

ErrorOr<double> first_real(Statement statement) {
    TRY(statement.first_row());
    return statement.real(0);
}

ErrorOr<std::int64_t> first_integer(Statement statement) {
    TRY(statement.first_row());
    return statement.integer(0);
}

ErrorOr<double> real_of(Connection& connection, std::string_view sql) {
    return first_real(TRY(Statement::prepare(connection, sql)));
}

ErrorOr<std::int64_t> integer_of(Connection& connection, std::string_view sql) {
    return first_integer(TRY(Statement::prepare(connection, sql)));
}

double or_zero(const ErrorOr<double>& value) { return value.is_error() ? 0.0 : value.value(); }

}  // namespace qorvane
