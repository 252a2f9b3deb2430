// Bounded strings and 1-based fixed arrays.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace korvel {

// A string of single-byte characters with a declared maximum length; a longer
// text assigned to it is cut to the maximum. Bytes are never converted.
template <std::size_t Max>
class ShortString {
  static_assert(Max >= 1 && Max <= 255);

 public:
  static constexpr std::size_t kMax = Max;

  ShortString() = default;
  ShortString(std::string_view text) { assign(text); }  // NOLINT: implicit on purpose
  ShortString(const char* text) { assign(text); }       // NOLINT
  template <std::size_t M>
  ShortString(const ShortString<M>& other) {  // NOLINT
    assign(other.view());
  }

  ShortString& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  ShortString& operator=(const char* text) {
    assign(text);
    return *this;
  }

  void assign(std::string_view text) { text_.assign(text.substr(0, std::min(text.size(), Max))); }

  std::size_t length() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  const std::string& str() const { return text_; }
  std::string_view view() const { return text_; }
  operator std::string_view() const { return text_; }  // NOLINT

  // Character k, counted from 1, as an unsigned byte; 0 beyond the end.
  uint8_t at(std::size_t k) const {
    return k >= 1 && k <= text_.size() ? static_cast<uint8_t>(text_[k - 1]) : 0;
  }
  // Replaces character k (1..length) in place.
  void set(std::size_t k, uint8_t c) {
    if (k >= 1 && k <= text_.size()) text_[k - 1] = static_cast<char>(c);
  }
  // Appends what still fits.
  void append(std::string_view more) {
    text_.append(more.substr(0, std::min(more.size(), Max - text_.size())));
  }
  void push(uint8_t c) {
    if (text_.size() < Max) text_.push_back(static_cast<char>(c));
  }

  friend bool operator==(const ShortString& a, std::string_view b) { return a.text_ == b; }

 private:
  std::string text_;
};

// A fixed array indexed from 1 to N. An index outside is the run-time range
// error, never a write outside the array.
template <class T, std::size_t N>
class Array1 {
 public:
  static constexpr std::size_t kSize = N;
  T& operator[](std::size_t i) {
    if (i < 1 || i > N) runError(ioerr::kRangeCheck);
    return items_[i - 1];
  }
  const T& operator[](std::size_t i) const {
    if (i < 1 || i > N) runError(ioerr::kRangeCheck);
    return items_[i - 1];
  }
  void fill(const T& value) { items_.fill(value); }

 private:
  std::array<T, N> items_{};
};

using String255 = ShortString<255>;

}  // namespace korvel
