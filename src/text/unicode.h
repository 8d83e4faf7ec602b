// Unicode helpers shared by every module: white space, trimming, case mapping,
// UTF-8 checking and repair.
//
// White space is the Unicode White_Space property. Lower-casing is the full
// Unicode mapping of ICU's root locale, so results never depend on the
// process locale (a Turkish LANG does not change how "I" lower-cases).
// All functions are pure and safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orvane::text {

bool is_white_space(char32_t c);

// Trimming removes White_Space characters; bytes that are not valid UTF-8
// count as non-white-space and are kept.
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);

// Decodes the code point at s[i] and advances i past it. An ill-formed
// sequence gives -1 and advances past its maximal subpart (at least one
// byte), as the Unicode standard recommends. i must be below s.size().
std::int32_t next_code_point(std::string_view s, std::size_t& i);

// Full Unicode lower-casing (root locale, final sigma handled), with a fast
// path for pure ASCII text. Text that is not valid UTF-8 is repaired first.
std::string to_lower(std::string_view s);

// The same lower-casing for many texts in a row: keeps its ICU case map and
// its output buffer between calls, so a hot loop does not allocate once the
// buffer has grown. One instance per thread.
class LowerCaser {
 public:
  LowerCaser();
  ~LowerCaser();
  LowerCaser(const LowerCaser&) = delete;
  LowerCaser& operator=(const LowerCaser&) = delete;

  // The lower-cased text, valid until the next call.
  std::string_view lower(std::string_view s);
  // Whether the text of the last call was pure ASCII.
  bool last_was_ascii() const { return last_ascii_; }

 private:
  struct CaseMap;
  void lower_unicode(std::string_view s);

  std::string buffer_;
  std::unique_ptr<CaseMap> map_;
  bool last_ascii_ = true;
};

std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);

// Every occurrence of from (not empty), left to right and not overlapping,
// replaced by to.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// True when every byte of s is below 0x80.
bool is_ascii(std::string_view s);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t count_chars(std::string_view s);

bool is_valid_utf8(std::string_view s);

// Replaces every maximal ill-formed subpart with U+FFFD, as the Unicode
// standard recommends; valid text comes back unchanged.
std::string repair_utf8(std::string_view s);

// Number of maximal runs of non-white-space characters.
std::size_t count_words(std::string_view s);

}  // namespace orvane::text
