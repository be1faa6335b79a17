/*
 * Tests how timed words are joined into phrases and where a project's duration comes from. Words
 * are grouped until a pause, a sentence end or the length limit closes the phrase, and unusable
 * entries are dropped on the way. The small builders below make the JSON input, and expect_phrases
 * compares the result with a list of spans.
 */
#include "music/phrases.h"

#include <gtest/gtest.h>

#include "tests/subs/subs_fixture.h"

namespace zv::music {
namespace {

// Takes any JSON values, not just words, so that tests can slip in broken entries.
json::Value words(std::initializer_list<json::Value> list) {
  json::Value w = json::Value::array();
  for (const auto& x : list) w.push_back(x);
  return json::Value{{"words", w}};
}
json::Value word(double t, double e, const std::string& text) { return {{"t", t}, {"e", e}, {"w", text}}; }

struct Span {
  double start, end;
  std::string text;
};

void expect_phrases(const json::Value& input, const std::vector<Span>& want) {
  const auto got = phrases_from_words(input);
  // The sizes have to match before the loop indexes both lists. A failed ASSERT leaves only this
  // helper, and the calling test goes on.
  ASSERT_EQ(got.size(), want.size()) << json::to_json_text(phrases_to_json(got));
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_DOUBLE_EQ(got[i].start, want[i].start) << i;
    EXPECT_DOUBLE_EQ(got[i].end, want[i].end) << i;
    EXPECT_EQ(got[i].text, want[i].text) << i;
  }
}

TEST(Phrases, PausesSentenceEndsAndLengthCloseAPhrase) {
  // A pause of 0.6 s closes the first phrase.
  expect_phrases(words({word(0, 0.4, "раз"), word(0.5, 0.9, "два."), word(1.5, 1.8, "три")}),
                 {{0, 0.9, "раз два."}, {1.5, 1.8, "три"}});
  // A sentence that ended before the phrase was a second long does not close it.
  expect_phrases(words({word(0, 0.5, "Да."), word(0.6, 0.9, "нет")}), {{0, 0.9, "Да. нет"}});
  // Here the first word lasts a full second, so its full stop closes the phrase; at 0.5 s above it
  // did not.
  expect_phrases(words({word(0, 1.0, "Да."), word(1.1, 1.4, "нет")}), {{0, 1.0, "Да."}, {1.1, 1.4, "нет"}});
  // A straight quote after "!" ends no sentence; "!»" does.
  expect_phrases(words({word(0, 1.0, "так!\""), word(1.1, 1.4, "нет")}), {{0, 1.4, "так!\" нет"}});
  expect_phrases(words({word(0, 1.0, "так!»"), word(1.1, 1.4, "нет")}), {{0, 1.0, "так!»"}, {1.1, 1.4, "нет"}});
  // A single word longer than 6 s makes its own phrase; overlapping words never gap.
  expect_phrases(words({word(0, 7, "долго"), word(6.5, 6.8, "ещё")}), {{0, 7, "долго"}, {6.5, 6.8, "ещё"}});
}

TEST(Phrases, NoPhraseGrowsBeyondSixSeconds) {
  json::Value list = json::Value::array();
  // Gaps of 0.05 s and no punctuation leave length as the only reason to split. Twelve words span
  // 5.95 s and a thirteenth would make 6.45, so the 19.95 s need several phrases.
  for (int i = 0; i < 40; ++i) list.push_back(word(i * 0.5, i * 0.5 + 0.45, "w"));
  const auto got = phrases_from_words(json::Value{{"words", list}});
  ASSERT_GT(got.size(), 2u);
  for (const auto& p : got) EXPECT_LE(p.end - p.start, 6.0);
  EXPECT_DOUBLE_EQ(got.front().start, 0);
  EXPECT_DOUBLE_EQ(got.back().end, 39 * 0.5 + 0.45);
}

TEST(Phrases, UnusableWordsAreSkippedAndOddInputGivesNone) {
  json::Value bad_t = {{"t", "0"}, {"e", 1.0}, {"w", "x"}};
  json::Value no_w = {{"t", 0.1}, {"e", 0.2}};
  // Dropped in turn: blank text, no "w", a start given as a string, an end before its start, and a
  // bare number. Only the last word is left, with its spaces trimmed.
  expect_phrases(words({word(0, 0.2, "  \t"), no_w, bad_t, word(0.5, 0.3, "back"), 7, word(0.3, 0.4, " ок ")}),
                 {{0.3, 0.4, "ок"}});
  EXPECT_TRUE(phrases_from_words(json::Value::array()).empty());
  EXPECT_TRUE(phrases_from_words(json::Value{{"words", "x"}}).empty());
  EXPECT_TRUE(phrases_from_words(nullptr).empty());
}

TEST(Phrases, DurationFromWordsThenTimeline) {
  subs::testing::SubsFixture f;
  const auto p = f.make_project("p1");
  // Zero means that neither file gives a duration.
  EXPECT_EQ(music_duration(p), 0);
  f.write(p / "timeline.json", R"({"dur": 42.5})");
  EXPECT_EQ(music_duration(p), 42.5);
  // A "dur" of 0 counts as no answer, so the timeline's 42.5 still holds; the positive 12.25 below
  // takes precedence over it.
  f.write(p / "words.json", R"({"dur": 0, "words": []})");
  EXPECT_EQ(music_duration(p), 42.5);
  f.write(p / "words.json", R"({"dur": 12.25})");
  EXPECT_EQ(music_duration(p), 12.25);
}

}  // namespace
}  // namespace zv::music
