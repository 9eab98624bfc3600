#pragma once

#include <cstring>
#include <type_traits>

// Exact comparisons of floating-point values, written without == so that the compiler's
// float-equality warning keeps its meaning everywhere else. Used where a stage redesigns only
// when an input really changed.
template <typename T>
constexpr bool differs (T a, T b) noexcept
{
    return a < b || a > b;
}

template <typename T>
constexpr bool same (T a, T b) noexcept
{
    return ! differs (a, b);
}

/** Whether a and b are the very same value, floats bit for bit: a stage that skips its update
    for an unchanged record must not take +0 for -0, which a sum can tell apart. */
template <typename T>
inline bool identical (T a, T b) noexcept
{
    if constexpr (std::is_floating_point_v<T>)
        return std::memcmp (&a, &b, sizeof (T)) == 0;
    else
        return a == b;
}

/** Two settings records field by field, each identical (): fields is a list of pointers to
    members. */
template <typename Record, typename... Fields>
inline bool identicalFields (const Record& a, const Record& b, Fields... fields) noexcept
{
    return (identical (a.*fields, b.*fields) && ...);
}
