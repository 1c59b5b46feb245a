#pragma once
// KTL_STRONG_ID: an integer id of one kind that the compiler keeps apart from
// ids of other kinds and from plain integers. Built only explicitly from its
// value; read back with value() where a fixed signature takes the integer.
// Same size and layout as the integer, so records that hold ids keep theirs.
#include <compare>
#include <cstddef>
#include <functional>

template <class TAG, class T = int>
class KTL_STRONG_ID {
public:
    using value_type = T;

    constexpr KTL_STRONG_ID() = default;
    constexpr explicit KTL_STRONG_ID(T value) : m_value(value) {}

    constexpr T value() const { return m_value; }

    friend constexpr bool operator==(KTL_STRONG_ID, KTL_STRONG_ID) = default;
    friend constexpr auto operator<=>(KTL_STRONG_ID, KTL_STRONG_ID) = default;

private:
    T m_value = T();
};

template <class TAG, class T>
struct std::hash<KTL_STRONG_ID<TAG, T>> {
    std::size_t operator()(KTL_STRONG_ID<TAG, T> id) const noexcept { return std::hash<T>()(id.value()); }
};
