/*
 * Checks MarkerSearch::find against a plain std::string_view::find over two markers. It runs 3000
 * seeded random texts through every width, then checks that the constructor rejects an empty
 * marker list and an empty marker.
 */
#include "memory/marker_search.h"

#include <array>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace quillmoor::memory {
namespace {

constexpr std::array<std::string_view, 2> kMarkers = {"\"event_msg\"", "\"session_meta\""};

// Reference answer: the earliest position of either marker at or after from, or npos if neither
// occurs.
std::size_t naive_find(std::string_view text, std::size_t from) {
  std::size_t best = std::string_view::npos;
  for (std::string_view marker : kMarkers) best = std::min(best, text.find(marker, from));
  return best;
}

// Texts made of pieces of the markers, near misses and filler, so that partial
// matches fall on every offset and across the ends of the vector stretches.
std::string random_text(std::mt19937& random) {
  static const std::array<std::string_view, 9> pieces = {"\"event_msg\"",
                                                         "\"session_meta\"",
                                                         "\"event_msX\"",
                                                         "\"sessionmeta\"",
                                                         "\"e",
                                                         "g\"",
                                                         "a\"",
                                                         "xxxxxxxxxxxxxxxxxxxxxxxxxxxx",
                                                         "\n"};
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 40);
  std::bernoulli_distribution rare(0.2);
  std::string text;
  for (int i = length(random); i > 0; --i) {
    std::size_t p = piece(random);
    // Whole markers are rare, so many texts hold none.
    if (p < 2 && !rare(random)) p = 7;
    text += pieces[p];
  }
  return text;
}

TEST(MarkerSearch, EveryWidthFindsWhatAPlainSearchFinds) {
  const MarkerSearch search(kMarkers);
  // The fixed seed 11 makes the same texts, and any failure, repeat on every run.
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = random_text(random);
    // from can equal text.size(), so a search that starts at the very end is covered too.
    const std::size_t from = text.empty() ? 0 : random() % (text.size() + 1);
    const std::size_t want = naive_find(text, from);
    for (MarkerSearch::Width width : {MarkerSearch::Width::kWidest, MarkerSearch::Width::k32,
                                      MarkerSearch::Width::k16, MarkerSearch::Width::kOneByOne}) {
      ASSERT_EQ(search.find(text, from, width), want)
          << "width " << static_cast<int>(width) << " from " << from << " in " << text;
    }
  }
}

TEST(MarkerSearch, RefusesNoMarkersAndEmptyOnes) {
  const std::array<std::string_view, 1> empty = {""};
  EXPECT_THROW(MarkerSearch(std::span<const std::string_view>()), std::invalid_argument);
  EXPECT_THROW(MarkerSearch{empty}, std::invalid_argument);
}

}  // namespace
}  // namespace quillmoor::memory
