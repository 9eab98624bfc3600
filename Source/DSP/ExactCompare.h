#pragma once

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
