/*
 * Groups a project's timed words into phrases and finds the length of its edit. The grouping is a
 * single pass that keeps one phrase open and, before adding each word, decides whether to close it
 * first; damaged input is skipped or gives an empty result.
 */
#include "music/phrases.h"

#include <optional>

#include "records/text.h"
#include "subs/project_store.h"

namespace zv::music {

namespace {

double number_or(const json::Value& obj, const char* key, double fallback) {
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return fallback;
  return it->get<double>();
}

bool ends_with(std::string_view s, std::string_view tail) { return s.ends_with(tail); }

}  // namespace

// A closing quote counts only with the mark just before it. After a straight quote that is the
// full stop alone: `end."` ends a sentence, `end!"` does not, while `end!»` does.
bool ends_sentence(std::string_view w) {
  if (ends_with(w, "\"")) return ends_with(w, ".\"");
  if (ends_with(w, "»")) return ends_with(w, ".»") || ends_with(w, "!»") || ends_with(w, "?»");
  return ends_with(w, ".") || ends_with(w, "!") || ends_with(w, "?") || ends_with(w, "…");
}

std::vector<Phrase> phrases_from_words(const json::Value& words_file) {
  std::vector<Phrase> out;
  if (!words_file.is_object()) return out;
  const auto words = words_file.find("words");
  if (words == words_file.end() || !words->is_array()) return out;

  std::optional<Phrase> open;
  bool sentence_ended = false;
  for (const auto& word : *words) {
    // The -1 defaults make a word without a numeric start or end fail the check below, so it is
    // skipped and leaves the open phrase untouched.
    double start = -1, end = -1;
    std::string_view text;
    if (word.is_object()) {
      start = number_or(word, "t", -1);
      end = number_or(word, "e", -1);
      const auto w = word.find("w");
      if (w != word.end() && w->is_string()) text = trim_unicode_space(w->get_ref<const std::string&>());
    }
    if (start < 0 || start > end || text.empty()) continue;
    if (open) {
      // With a phrase open from 0 to 0.5 that ends in "Yes.", a word at 0.6 still joins it: the
      // gap is 0.1 and the phrase is under a second long. A word at 0.85 or later would start a
      // new one.
      const bool gap = start - open->end >= 0.35;
      const bool sentence = sentence_ended && open->end - open->start >= 1.0;
      // Measured to the end of the new word, so the limit is applied before it joins: with a
      // phrase open from 0, a word ending at 6.1 opens the next phrase.
      const bool length = end - open->start > 6.0;
      if (gap || sentence || length) {
        out.push_back(std::move(*open));
        open.reset();
      }
    }
    if (!open) {
      open = Phrase{start, end, std::string(text)};
    } else {
      open->text.push_back(' ');
      open->text.append(text);
      open->end = end;
    }
    sentence_ended = ends_sentence(text);
  }
  // The loop closes a phrase only when another word follows, so the last one is added here.
  if (open) out.push_back(std::move(*open));
  return out;
}

json::Value phrases_to_json(const std::vector<Phrase>& phrases) {
  json::Value arr = json::Value::array();
  for (const auto& p : phrases) {
    json::Value o = json::Value::object();
    o["start"] = p.start;
    o["end"] = p.end;
    o["text"] = p.text;
    arr.push_back(std::move(o));
  }
  return arr;
}

// A `dur` of 0 or less in words.json falls through to timeline.json, whose number is returned as
// it stands: 0 and 12.5 give 12.5.
double music_duration(const std::filesystem::path& project_folder) {
  if (const auto words = subs::read_json(project_folder / "words.json")) {
    const double d = number_or(*words, "dur", 0);
    if (d > 0) return d;
  }
  if (const auto timeline = subs::read_json(project_folder / "timeline.json")) {
    const auto it = timeline->find("dur");
    if (it != timeline->end() && it->is_number()) return it->get<double>();
  }
  return 0;
}

}  // namespace zv::music
