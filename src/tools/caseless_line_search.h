// Finding the lines of a text whose lower-case form (core::unicode_lower) holds a
// needle, at the speed of a plain byte search. Most lines cannot hold it, and
// lower-casing each would cost far more than reading it, so a piece of the needle
// whose every source in the raw text is known byte for byte (but for the bit that
// tells "A" from "a", or "Ä" from "ä") is looked for first, 16 bytes at a time;
// only a line where it occurs is lower-cased and checked.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quillmoor::tools {

class CaselessLineSearch {
 public:
  // `needle` is in lower case already and not empty.
  explicit CaselessLineSearch(std::string needle);

  // Told the number (from 1) and the bytes of a line that holds the needle; false
  // ends the search.
  using Found = std::function<bool(std::size_t number, std::string_view line)>;

  // Hands over, in order, each line of `text` whose lower-case form holds the
  // needle. Lines end at LF, CR LF or a lone CR and never hold their line end;
  // ill-formed UTF-8 reads as U+FFFD, as core::unicode_lower reads it.
  void find(std::string_view text, const Found& found) const;

  // What is looked for in the raw text, with the bits that may differ set: the
  // longest run of the needle's code points that only come from text of their own
  // length. Empty when the needle has none ("k" may come from the Kelvin sign);
  // then every line is checked.
  const std::string& piece() const { return piece_; }

 private:
  // Whether the line holds the needle; `lowered` is room for its lower case.
  bool holds(std::string_view line, std::string& lowered) const;
  bool piece_at(std::string_view text, std::size_t at) const;
  std::size_t find_piece(std::string_view text, std::size_t from) const;

  std::string needle_;
  bool needle_ascii_ = true;
  // A needle with a line end in it is in no line.
  bool in_no_line_ = false;
  std::string piece_;
  // Per byte of the piece, the bits that may differ in the text.
  std::string fold_;
  // The two bytes of the piece tested first at every place.
  std::size_t probe_first_ = 0;
  std::size_t probe_last_ = 0;
};

}  // namespace quillmoor::tools
