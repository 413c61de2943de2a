#pragma once

#include <vector>

#include "db/database.h"
#include "platform/result.h"

namespace qorvane {

// Steps a query to its end and reads every row with read_row; the first failure
// (of a step or of a row) fails the whole list, so no caller ever answers a
// partial one.
template <typename Record, typename ReadRow>
ErrorOr<std::vector<Record>> read_all_rows(Statement& statement, ReadRow read_row) {
    std::vector<Record> records;
    while (TRY(statement.step()))
        records.push_back(TRY(read_row(statement)));
    return records;
}

}  // namespace qorvane
