#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <utility>

#include "platform/result.h"

namespace qorvane {

inline constexpr const char* poisoned_lock_text = "poisoned lock: another task failed inside";

// Exclusive access to a value. While a guard is alive the holder owns the value;
// when a guard is destroyed by an exception unwinding through it, the lock is
// marked poisoned for the rest of the run and every later taker gets the
// poisoned-lock text. Ordinary error results never poison.
template <typename T>
class Guarded {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)),
              exceptions_at_start_(other.exceptions_at_start_) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (owner_ && std::uncaught_exceptions() > exceptions_at_start_)
                owner_->poisoned_.store(true);
        }

        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }

    private:
        friend class Guarded;
        explicit Guard(Guarded& owner)
            : owner_(&owner), lock_(owner.mutex_), exceptions_at_start_(std::uncaught_exceptions()) {}
        Guarded* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_start_;
    };

    explicit Guarded(T value) : value_(std::move(value)) {}

    ErrorOr<Guard> lock() {
        Guard guard(*this);
        if (poisoned_.load())
            return Error{poisoned_lock_text};
        return ErrorOr<Guard>(std::move(guard));
    }

    bool is_poisoned() const { return poisoned_.load(); }

private:
    std::mutex mutex_;
    std::atomic<bool> poisoned_{false};
    T value_;
};

}  // namespace qorvane
