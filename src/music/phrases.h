#pragma once
// What the music jobs read of a project's speech: the words grouped into phrases, and the length
// of the edit. Both only read and never fail.
//
// A phrase never spans a pause of 0.35 s or more, ends at a sentence end once it is a second
// long, and grows to at most 6 s (a single longer word makes a phrase of its own).

#include <filesystem>
#include <string>
#include <vector>

#include "records/json.h"

namespace zv::music {

struct Phrase {
  double start = 0;
  double end = 0;
  std::string text;
};

// The phrases of the parsed words.json (any value; not an object or no `words` array: none).
std::vector<Phrase> phrases_from_words(const json::Value& words_file);

// {start, end, text} objects, in order.
json::Value phrases_to_json(const std::vector<Phrase>& phrases);

// Whether a trimmed word ends a sentence.
bool ends_sentence(std::string_view word);

// `dur` of words.json when it is a number above 0, else `dur` of timeline.json when it is a
// number, else 0.
double music_duration(const std::filesystem::path& project_folder);

}  // namespace zv::music
