#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

namespace talvoren::support {

// One alternative of a tagged union as it is written: its JSON word and the record name that
// the JSON reader's fault texts give its array form.
template <class T>
struct Alternative {
  std::string_view word;
  std::string_view record;
};

// The one table of a tagged union: one entry per alternative, typed by it, so the table's order
// is the variant's order by construction (a mismatch does not compile).
template <class... Ts>
class VariantTable {
 public:
  using Variant = std::variant<Ts...>;
  static constexpr std::size_t size = sizeof...(Ts);

  constexpr explicit VariantTable(Alternative<Ts>... alternatives)
      : words_{alternatives.word...}, records_{alternatives.record...} {}

  constexpr std::span<const std::string_view> words() const { return words_; }
  constexpr std::span<const std::string_view> records() const { return records_; }
  constexpr std::string_view word(const Variant& value) const { return words_[value.index()]; }

  // The alternative at `index`, default-constructed.
  static Variant make(std::size_t index) {
    static constexpr std::array<Variant (*)(), size> makers = {
        +[]() -> Variant { return Ts{}; }...};
    return makers[index]();
  }

 private:
  std::array<std::string_view, size> words_;
  std::array<std::string_view, size> records_;
};

template <class... Ts>
VariantTable(Alternative<Ts>...) -> VariantTable<Ts...>;

// The words of a closed enumeration, one table; its entries must list the enumerators in their
// order from 0 (checked while compiling).
template <class E>
struct EnumWord {
  E value;
  std::string_view word;
};

template <class E, std::size_t N>
class EnumTable {
 public:
  consteval explicit EnumTable(const EnumWord<E> (&entries)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
      if (entries[i].value != static_cast<E>(i)) {
        throw "the entries must follow the enumeration's order";
      }
      words_[i] = entries[i].word;
    }
  }

  constexpr std::span<const std::string_view> words() const { return words_; }
  constexpr std::string_view word(E value) const { return words_[static_cast<std::size_t>(value)]; }
  constexpr std::optional<E> find(std::string_view word) const {
    for (std::size_t i = 0; i < N; ++i) {
      if (words_[i] == word) {
        return static_cast<E>(i);
      }
    }
    return std::nullopt;
  }

 private:
  std::array<std::string_view, N> words_{};
};

template <class E, std::size_t N>
EnumTable(const EnumWord<E> (&)[N]) -> EnumTable<E, N>;

}  // namespace talvoren::support
