#pragma once

// The one shape of a step that can fail: its value, or the reason it failed. Each module names its
// reasons in an enum class and gives their Japanese text with an overload of failureText(); a window
// shows that text in a box, the batch tool prints it after the path it concerns.

#include <utility>
#include <variant>

namespace tozelka {

template <typename T, typename E>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : m_state(std::in_place_index<1>, error) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() { return std::get<0>(m_state); }
    const T& value() const { return std::get<0>(m_state); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }

    E error() const { return std::get<1>(m_state); }

private:
    std::variant<T, E> m_state;
};

template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : m_error(error), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    E error() const { return m_error; }

private:
    E m_error{};
    bool m_failed = false;
};

} // namespace tozelka
