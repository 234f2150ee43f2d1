// Text put together when the program is built, for SQL that must hold a
// constant of the code as a literal rather than bind it: a schema step that
// sites have already run keeps its text byte for byte, yet takes the number
// from the one place where it is written. A BuiltText is a literal type; its
// c_str() stays valid as long as the object, which is meant to be a
// namespace-scope constexpr one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace LocalDBLogical {

template <std::size_t N>
struct BuiltText {
  char chars[N + 1] = {};  // NUL-terminated
  constexpr const char* c_str() const { return chars; }
};

template <std::size_t M>
constexpr BuiltText<M - 1> Literal(const char (&text)[M]) {
  BuiltText<M - 1> built;
  for (std::size_t i = 0; i + 1 < M; ++i) built.chars[i] = text[i];
  return built;
}

constexpr std::size_t DecimalDigits(std::int64_t value) {
  std::size_t digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

// kValue in decimal digits, as SQL writes the number.
template <std::int64_t kValue>
constexpr BuiltText<DecimalDigits(kValue)> Decimal() {
  static_assert(kValue >= 0, "a number written into SQL text here is never negative");
  BuiltText<DecimalDigits(kValue)> built;
  std::int64_t rest = kValue;
  for (std::size_t i = DecimalDigits(kValue); i > 0; --i, rest /= 10) {
    built.chars[i - 1] = static_cast<char>('0' + rest % 10);
  }
  return built;
}

template <std::size_t A, std::size_t B>
constexpr BuiltText<A + B> operator+(const BuiltText<A>& a, const BuiltText<B>& b) {
  BuiltText<A + B> built;
  for (std::size_t i = 0; i < A; ++i) built.chars[i] = a.chars[i];
  for (std::size_t i = 0; i < B; ++i) built.chars[A + i] = b.chars[i];
  return built;
}

template <std::size_t A, std::size_t M>
constexpr BuiltText<A + M - 1> operator+(const BuiltText<A>& a, const char (&b)[M]) {
  return a + Literal(b);
}

template <std::size_t M, std::size_t B>
constexpr BuiltText<M - 1 + B> operator+(const char (&a)[M], const BuiltText<B>& b) {
  return Literal(a) + b;
}

}  // namespace LocalDBLogical
