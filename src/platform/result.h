#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qorvane {

// The text of a failure, meant for the person at the counter.
struct Error {
    std::string text;
};

inline Error error(std::string text) { return Error{std::move(text)}; }

// A value or the error text that stopped it. Bodies of commands return these and
// never throw; TRY passes an error on to the caller.
template <typename T>
class [[nodiscard]] ErrorOr {
public:
    ErrorOr(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    ErrorOr(Error failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool is_error() const { return state_.index() == 1; }
    explicit operator bool() const { return !is_error(); }

    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    T* operator->() { return &value(); }
    T& operator*() { return value(); }
    const Error& error() const { return std::get<1>(state_); }

    T release_value() { return std::move(std::get<0>(state_)); }
    Error release_error() { return std::move(std::get<1>(state_)); }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] ErrorOr<void> {
public:
    ErrorOr() = default;
    ErrorOr(Error failure) : failure_(std::move(failure)) {}

    bool is_error() const { return failure_.has_value(); }
    explicit operator bool() const { return !is_error(); }
    const Error& error() const { return *failure_; }
    void release_value() {}
    Error release_error() { return std::move(*failure_); }

private:
    std::optional<Error> failure_;
};

// What every command body answers: its value or the user's error text.
template <typename T>
using CommandResult = ErrorOr<T>;

}  // namespace qorvane

// Evaluates an ErrorOr; on an error returns it from the enclosing function,
// otherwise yields the value.
#define TRY(expression)                                      \
    ({                                                       \
        auto _try_result = (expression);                     \
        if (_try_result.is_error())                          \
            return _try_result.release_error();              \
        _try_result.release_value();                         \
    })
