#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qorvane {

// One SQLite connection. Every connection the program opens enforces foreign
// keys from the start, reports extended result codes and waits up to five
// seconds for a lock held by another connection.
class Connection {
public:
    static constexpr int busy_timeout_ms = 5000;

    // Opens (and creates when missing) the file read-write. The error text holds the
    // library's code, extended code and message.
    static ErrorOr<Connection> open(const std::filesystem::path& path);
    // Opens an existing file read-only (for checking a copy this program made).
    static ErrorOr<Connection> open_read_only(const std::filesystem::path& path);
    // Opens an existing file read-write without creating it, to read another
    // database (a backup to copy or restore). A file in write-ahead-log mode
    // gets its log and the log's index beside it while it is open; only a
    // connection that may write removes them again when it closes.
    static ErrorOr<Connection> open_existing(const std::filesystem::path& path);
    // Opens (creating) a file that receives a copy of a database and is nobody's
    // database until the copy is complete: no journal, no flush per write (the
    // caller flushes the finished file once), its page writes gathered into
    // large ones, and no other connection may open it meanwhile.
    static ErrorOr<Connection> open_copy_target(const std::filesystem::path& path);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Runs a script of statements without parameters; stops at the first failure.
    ErrorOr<void> execute_script(const std::string& sql);

    // The main database's journal mode as the library names it: "delete",
    // "truncate", "persist", "memory", "wal" or "off".
    ErrorOr<std::string> journal_mode();
    // Switches the main database to one of those modes. Leaving "wal" folds the
    // log into the file and removes the log files, so the database is one file
    // again. Fails when the library keeps another mode.
    ErrorOr<void> set_journal_mode(std::string_view mode);

    // Makes `function` callable from this connection's SQL as name(x): a
    // deterministic function of one number; NULL gives NULL.
    ErrorOr<void> define_number_function(const char* name, double (*function)(double));

    // True when the library could open the file only for reading (its mode or
    // its folder forbids writing).
    bool is_read_only() const;

    // The file of the main database, as the library opened it (empty for a
    // database in memory).
    std::filesystem::path file_path() const;

    std::int64_t last_insert_rowid() const;
    std::int64_t changes() const;
    sqlite3* raw() const { return handle_; }

    // The text a command answers for the connection's last failure.
    Error last_error() const;

private:
    explicit Connection(sqlite3* handle) : handle_(handle) {}
    static ErrorOr<Connection> open_with_flags(const std::filesystem::path& path, int flags,
                                               const char* file_layer = nullptr);
    sqlite3* handle_ = nullptr;
};

// A prepared statement. Values are always bound, never formatted into SQL.
// Column readers are strict: a stored value of another type is refused with
// "Invalid column type ..." instead of being converted; a real column may be
// read from an integer value, since SQLite keeps whole sums as integers.
class Statement {
public:
    static ErrorOr<Statement> prepare(Connection& connection, std::string_view sql);

    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1, as ?1, ?2 in the SQL.
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Statement& bind_null(int index);
    template <typename T>
    Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind_null(index);
    }

    // Whether every value bound since the last reset was taken; a refused one
    // also fails the next step.
    ErrorOr<void> bound() const;
    // Advances to the next row: true when a row is ready, false when done.
    ErrorOr<bool> step();
    // Runs a statement that returns no rows of interest to its end.
    ErrorOr<void> run();
    // Steps to the first row, failing with "Query returned no rows" when there is none.
    ErrorOr<void> first_row();
    // Rewinds the statement so it can run again; bindings stay unless rebound.
    void reset();

    ErrorOr<std::int64_t> integer(int column) const;
    ErrorOr<double> real(int column) const;
    ErrorOr<std::string> text(int column) const;
    ErrorOr<std::optional<std::int64_t>> optional_integer(int column) const;
    ErrorOr<std::optional<double>> optional_real(int column) const;
    ErrorOr<std::optional<std::string>> optional_text(int column) const;
    // A text that its record requires but that the table lets be NULL (files of
    // older versions hold such rows): NULL reads as the empty text, any other
    // type is refused as text() refuses it.
    ErrorOr<std::string> text_or_empty(int column) const;

    sqlite3_stmt* raw() const { return handle_; }

private:
    Statement(Connection& connection, sqlite3_stmt* handle) : connection_(&connection), handle_(handle) {}
    Error column_type_error(int column) const;
    void remember_bind_failure(int code);

    Connection* connection_ = nullptr;
    sqlite3_stmt* handle_ = nullptr;
    int bind_failure_ = 0;
};

// A transaction that rolls back when it leaves scope without commit().
class Transaction {
public:
    enum Mode { Deferred, Immediate };
    static ErrorOr<Transaction> begin(Connection& connection, Mode mode = Deferred);

    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    ~Transaction();

    ErrorOr<void> commit();

private:
    explicit Transaction(Connection& connection) : connection_(&connection) {}
    Connection* connection_ = nullptr;
};

}  // namespace qorvane
