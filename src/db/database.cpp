/*
 * Wraps the SQLite C library in three owning types. Connection opens a file with fixed flags and
 * settings and closes its handle when destroyed; Statement prepares SQL on a connection, collects
 * bind failures until the next step, and reads columns with strict type checks; Transaction begins
 * on a connection and rolls back unless commit() ends it first. Statements and transactions keep a
 * pointer to their Connection, so the connection must outlive them, and failures are read from it
 * through last_error() right after the failing call.
 */
#include "db/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>

#include "db/gathered_writes.h"
#include "platform/unicode.h"


namespace qorvane {

namespace {

// The handle can be null when opening failed before one was made; then the code alone supplies the
// message. The low byte of the code is the primary result code.
std::string open_failure_text(sqlite3* handle, int code) {
    int extended = handle ? sqlite3_extended_errcode(handle) : code;
    const char* message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(code);
    return std::string(message) + " (code " + std::to_string(code & 0xff) + ", extended code " +
           std::to_string(extended) + ")";
}

const char* type_name(int type) {
    switch (type) {
    case SQLITE_NULL: return "Null";
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    // Any type outside the four named ones is reported as Blob.
    default: return "Blob";
    }
}

// A statement built from a long list (one placeholder per id) can run to tens of
// kilobytes; the error text shows its start only, so the reason stays readable.
constexpr std::size_t statement_shown_bytes = 200;

std::string statement_for_message(std::string_view sql) {
    if (sql.size() <= statement_shown_bytes)
        return std::string(sql);
    std::size_t end = statement_shown_bytes;
    // A byte with top bits 10 continues a multi-byte character. Example: if byte 200 of a 300-byte
    // statement is such a byte, end moves back to the character's lead byte, so the whole
    // character is dropped before the ellipsis.
    while (end > 0 && (static_cast<unsigned char>(sql[end]) & 0xC0) == 0x80)
        --end;  // never cut a character in two
    return std::string(sql.substr(0, end)) + "\u2026";
}

}  // namespace

ErrorOr<Connection> Connection::open_with_flags(const std::filesystem::path& path, int flags,
                                               const char* file_layer) {
    sqlite3* handle = nullptr;
    int code = sqlite3_open_v2(path.c_str(), &handle, flags, file_layer);
    if (code != SQLITE_OK) {
        // The library may hand back a handle even when opening fails, and it must still be closed;
        // closing a null handle does nothing.
        Error failure{open_failure_text(handle, code)};
        sqlite3_close(handle);
        return failure;
    }
    // From here on, any early return closes the handle through the destructor.
    Connection connection(handle);
    sqlite3_extended_result_codes(handle, 1);
    // The library's usual limit of parameters in one statement; a build may allow more,
    // but the commands' answers for very long lists rely on this one.
    sqlite3_limit(handle, SQLITE_LIMIT_VARIABLE_NUMBER, 32766);
    // The foreign-key setting is read back, so a library that does not switch it on makes the open
    // fail instead of running without it.
    int enabled = 0;
    if (sqlite3_busy_timeout(handle, busy_timeout_ms) != SQLITE_OK ||
        sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_FKEY, 1, &enabled) != SQLITE_OK || enabled != 1)
        return Error{open_failure_text(handle, sqlite3_errcode(handle))};
    return connection;
}

ErrorOr<Connection> Connection::open(const std::filesystem::path& path) {
    // Only this opener accepts file names written as URIs.
    return open_with_flags(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

ErrorOr<Connection> Connection::open_read_only(const std::filesystem::path& path) {
    return open_with_flags(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
}

ErrorOr<Connection> Connection::open_existing(const std::filesystem::path& path) {
    return open_with_flags(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
}

ErrorOr<Connection> Connection::open_copy_target(const std::filesystem::path& path) {
    auto connection = TRY(open_with_flags(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                          gathered_writes_layer()));
    TRY(connection.execute_script(
        "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA locking_mode = EXCLUSIVE;"));
    return connection;
}

// The moved-from connection keeps a null handle, which its destructor closes harmlessly.
Connection::Connection(Connection&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // The current handle is closed before the other one is taken, so no handle is leaked.
        sqlite3_close_v2(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

Connection::~Connection() { sqlite3_close_v2(handle_); }

Error Connection::last_error() const { return Error{sqlite3_errmsg(handle_)}; }

ErrorOr<void> Connection::execute_script(const std::string& sql) {
    if (sqlite3_exec(handle_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return last_error();
    return {};
}

ErrorOr<std::string> Connection::journal_mode() {
    auto mode = TRY(Statement::prepare(*this, "PRAGMA journal_mode"));
    TRY(mode.first_row());
    return mode.text(0);
}

// The list is lowercase, so "WAL" is refused.
ErrorOr<void> Connection::set_journal_mode(std::string_view mode) {
    // A pragma takes no parameter; the mode is one of the library's own words.
    constexpr std::string_view modes[] = {"delete", "truncate", "persist", "memory", "wal", "off"};
    if (std::find(std::begin(modes), std::end(modes), mode) == std::end(modes))
        return Error{"unknown journal mode " + std::string(mode)};
    auto switched = TRY(Statement::prepare(*this, "PRAGMA journal_mode = " + std::string(mode)));
    TRY(switched.first_row());
    auto kept = TRY(switched.text(0));
    // The library answers with the mode it actually kept; an in-memory database asked for "wal",
    // for example, answers "memory" and the call fails.
    if (kept != mode)
        return Error{"the journal mode stays " + kept + " instead of " + std::string(mode)};
    return {};
}

ErrorOr<void> Connection::define_number_function(const char* name, double (*function)(double)) {
    struct Holder {
        double (*apply)(double);
    };
    // Only arguments[0] is read, since the function is registered with one argument. A non-NULL
    // value of another type is converted by sqlite3_value_double, so text that is not a number
    // arrives as 0.0.
    auto call = [](sqlite3_context* context, int, sqlite3_value** arguments) {
        if (sqlite3_value_type(arguments[0]) == SQLITE_NULL)
            return sqlite3_result_null(context);
        auto* holder = static_cast<Holder*>(sqlite3_user_data(context));
        sqlite3_result_double(context, holder->apply(sqlite3_value_double(arguments[0])));
    };
    auto destroy = [](void* holder) { delete static_cast<Holder*>(holder); };
    // The library frees the holder through `destroy`, also when the definition fails.
    int code = sqlite3_create_function_v2(handle_, name, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, new Holder{function},
                                          call, nullptr, nullptr, destroy);
    if (code != SQLITE_OK)
        return last_error();
    return {};
}

// The library answers 1 for read-only, 0 for writable and -1 when there is no such database; only
// 1 counts.
bool Connection::is_read_only() const { return sqlite3_db_readonly(handle_, "main") == 1; }

std::filesystem::path Connection::file_path() const {
    const char* file = sqlite3_db_filename(handle_, "main");
    return file ? std::filesystem::path(file) : std::filesystem::path();
}

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(handle_); }
std::int64_t Connection::changes() const { return sqlite3_changes64(handle_); }

ErrorOr<Statement> Statement::prepare(Connection& connection, std::string_view sql) {
    sqlite3_stmt* handle = nullptr;
    // The length is passed, so the view need not end in a zero byte; only the first statement is
    // prepared and any text after it is ignored.
    int code = sqlite3_prepare_v2(connection.raw(), sql.data(), static_cast<int>(sql.size()), &handle, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(handle);
        int offset = sqlite3_error_offset(connection.raw());
        std::string message = sqlite3_errmsg(connection.raw());
        // Only a plain SQL error with a known offset, such as a syntax error, gets the statement
        // and position added; other failures give the message alone.
        if ((code & 0xff) == SQLITE_ERROR && offset >= 0)
            return Error{message + " in " + statement_for_message(sql) + " at offset " + std::to_string(offset)};
        return Error{message};
    }
    return Statement(connection, handle);
}

Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_), handle_(std::exchange(other.handle_, nullptr)), bind_failure_(other.bind_failure_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(handle_);
        connection_ = other.connection_;
        handle_ = std::exchange(other.handle_, nullptr);
        bind_failure_ = other.bind_failure_;
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(handle_); }

void Statement::remember_bind_failure(int code) {
    // Only the first failure is kept. Example: binding parameter 9 of a statement with 8 is
    // remembered and surfaces at the next step, even if later binds succeed.
    if (code != SQLITE_OK && bind_failure_ == SQLITE_OK)
        bind_failure_ = code;
}

Statement& Statement::bind(int index, std::int64_t value) {
    remember_bind_failure(sqlite3_bind_int64(handle_, index, value));
    return *this;
}

Statement& Statement::bind(int index, double value) {
    remember_bind_failure(sqlite3_bind_double(handle_, index, value));
    return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
    remember_bind_failure(
        sqlite3_bind_text64(handle_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement& Statement::bind_null(int index) {
    remember_bind_failure(sqlite3_bind_null(handle_, index));
    return *this;
}

ErrorOr<void> Statement::bound() const {
    if (bind_failure_ != SQLITE_OK)
        return Error{sqlite3_errstr(bind_failure_)};
    return {};
}

ErrorOr<bool> Statement::step() {
    // A refused bind stops the statement before it runs, so it never executes with a value
    // missing.
    TRY(bound());
    int code = sqlite3_step(handle_);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    // The error comes from the connection, read before any other call on it can replace the
    // message.
    return connection_->last_error();
}

ErrorOr<void> Statement::run() {
    // Every row is stepped past and discarded until the statement is done.
    while (TRY(step())) {
    }
    return {};
}

ErrorOr<void> Statement::first_row() {
    if (!TRY(step()))
        return Error{"Query returned no rows"};
    return {};
}

void Statement::reset() {
    sqlite3_reset(handle_);
    // Clearing the remembered failure lets the statement be bound again; values bound earlier stay
    // in place.
    bind_failure_ = SQLITE_OK;
}

Error Statement::column_type_error(int column) const {
    return Error{std::string("Invalid column type ") + type_name(sqlite3_column_type(handle_, column)) +
                 " at index: " + std::to_string(column) + ", name: " + sqlite3_column_name(handle_, column)};
}

ErrorOr<std::int64_t> Statement::integer(int column) const {
    // Strict: a real such as 3.0 is refused rather than truncated.
    if (sqlite3_column_type(handle_, column) != SQLITE_INTEGER)
        return column_type_error(column);
    return static_cast<std::int64_t>(sqlite3_column_int64(handle_, column));
}

ErrorOr<double> Statement::real(int column) const {
    int type = sqlite3_column_type(handle_, column);
    if (type == SQLITE_INTEGER)
        return static_cast<double>(sqlite3_column_int64(handle_, column));
    if (type != SQLITE_FLOAT)
        return column_type_error(column);
    return sqlite3_column_double(handle_, column);
}

ErrorOr<std::string> Statement::text(int column) const {
    if (sqlite3_column_type(handle_, column) != SQLITE_TEXT)
        return column_type_error(column);
    auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(handle_, column));
    // The length is taken after the text form is fetched, so it counts that text's bytes.
    std::string_view value(bytes, static_cast<std::size_t>(sqlite3_column_bytes(handle_, column)));
    // Every text the program hands on is UTF-8; a stored value that is not cannot be read.
    if (!platform::is_valid_utf8(value))
        return Error{std::string("Invalid UTF-8 text at index: ") + std::to_string(column) +
                     ", name: " + sqlite3_column_name(handle_, column)};
    return std::string(value);
}

ErrorOr<std::optional<std::int64_t>> Statement::optional_integer(int column) const {
    if (sqlite3_column_type(handle_, column) == SQLITE_NULL)
        return std::optional<std::int64_t>{};
    return std::optional<std::int64_t>{TRY(integer(column))};
}

ErrorOr<std::optional<double>> Statement::optional_real(int column) const {
    if (sqlite3_column_type(handle_, column) == SQLITE_NULL)
        return std::optional<double>{};
    return std::optional<double>{TRY(real(column))};
}

ErrorOr<std::optional<std::string>> Statement::optional_text(int column) const {
    if (sqlite3_column_type(handle_, column) == SQLITE_NULL)
        return std::optional<std::string>{};
    return std::optional<std::string>{TRY(text(column))};
}

ErrorOr<std::string> Statement::text_or_empty(int column) const {
    if (sqlite3_column_type(handle_, column) == SQLITE_NULL)
        return std::string();
    // Only NULL becomes the empty text; every other value goes through text() with its type and
    // UTF-8 checks.
    return text(column);
}

ErrorOr<Transaction> Transaction::begin(Connection& connection, Mode mode) {
    // A deferred transaction takes its locks on first use; an immediate one takes the write lock
    // at once, so a busy database fails or waits here instead of later.
    TRY(connection.execute_script(mode == Deferred ? "BEGIN DEFERRED" : "BEGIN IMMEDIATE"));
    return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}

Transaction::~Transaction() {
    // A transaction that was committed or moved from holds null and does nothing; the rollback's
    // own result is ignored.
    if (connection_)
        sqlite3_exec(connection_->raw(), "ROLLBACK", nullptr, nullptr, nullptr);
}

ErrorOr<void> Transaction::commit() {
    // The pointer is cleared first, so the destructor never ends the transaction a second time.
    auto* connection = std::exchange(connection_, nullptr);
    if (sqlite3_exec(connection->raw(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Error failure = connection->last_error();
        // A failed COMMIT is followed by a rollback, so the transaction is over either way and the
        // failure is the answer.
        sqlite3_exec(connection->raw(), "ROLLBACK", nullptr, nullptr, nullptr);
        return failure;
    }
    return {};
}

}  // namespace qorvane
