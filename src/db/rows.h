#pragma once

#include <vector>

#include "db/database.h"
#include "platform/result.h"
#include "records/json.h"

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

// Steps a query to its end and writes every row, read with read_row, into one
// JSON array as it is read, so no list of every record is held at once. The
// first failure fails the whole answer: the text written so far is dropped.
template <typename ReadRow>
ErrorOr<json::JsonText> write_all_rows(Statement& statement, ReadRow read_row) {
    json::JsonText rows{"["};
    while (TRY(statement.step())) {
        if (rows.text.size() > 1)
            rows.text += ',';
        json::append_json(rows.text, TRY(read_row(statement)));
    }
    rows.text += ']';
    return rows;
}

}  // namespace qorvane
