/*
 * Pins down how a site description turns into offers. parse_formats reads JSON into LdFormat
 * records, the two pick functions choose one video format at a height and one sound format by
 * comparing tuple keys, and quality_for_height and audio_offer turn the picks into what is shown.
 * The parsing tests feed JSON text, while the picking tests build records by hand so that a single
 * key field differs at a time. The last test runs the whole chain on a fixture, in the order the
 * functions depend on each other: the sound is picked first because its size goes into each
 * quality.
 */
#include "linkdl/formats.h"

#include <gtest/gtest.h>

#include "tests/support/scratch_dir.h"

namespace zv::linkdl {
namespace {

// Unwraps the parse result without a check, so the text has to be valid JSON.
json::Value js(std::string_view text) { return json::parse_json(text).value(); }

json::Value fixture(const std::string& name) {
  return js(zv::testing::read_text(std::string(ZV_TESTDATA_DIR) + "/linkdl/" + name));
}

// The formats of a description whose `formats` is the given array text and duration 60.
std::vector<LdFormat> formats_of(std::string_view array) {
  // The array is pasted in unparsed, brackets included. The wrapper has no url and no fragments of
  // its own, so it can't stand in as a format when the entries are skipped, and its 60 seconds
  // feed the size estimates.
  return parse_formats(js(R"({"duration":60,"formats":)" + std::string(array) + "}"));
}

TEST(ParseFormats, KeepAndSkipRules) {
  // video and audio are compared just for kept entries; for a skipped one they are fillers.
  struct Case {
    const char* name;
    const char* entry;
    bool kept;
    bool video;
    bool audio;
  };
  // Each row isolates one rule or one precedence. For example, the m4a row names mp4 as its
  // video_ext and still has to come out as sound alone, and an empty vcodec counts as video once a
  // height of 720 backs it up, while the text "none" rules the picture out in either letter case.
  const Case cases[] = {
      {"both codecs none", R"({"url":"u","vcodec":"none","acodec":"none"})", false, false, false},
      {"H.264 without sound", R"({"url":"u","vcodec":"avc1.64001F","acodec":"none","height":1080})", true, true, false},
      {"m4a beats its video_ext", R"({"url":"u","ext":"m4a","video_ext":"mp4"})", true, false, true},
      {"bare mp4 is both", R"({"url":"u","ext":"mp4"})", true, true, true},
      {"bare 3gp is skipped", R"({"url":"u","ext":"3gp"})", false, false, false},
      {"empty vcodec at 720 is video", R"({"url":"u","vcodec":"","acodec":"none","height":720})", true, true, false},
      {"audio_ext names the sound", R"({"url":"u","vcodec":"none","audio_ext":"webm"})", true, false, true},
      {"video_ext none at height 0", R"({"url":"u","video_ext":"none","acodec":"opus"})", true, false, true},
      {"upper-case codecs", R"({"url":"u","vcodec":"NONE","acodec":"MP4A.40.2","ext":"M4A"})", true, false, true},
      {"fragments without url", R"({"fragments":[],"vcodec":"vp9","acodec":"none","height":360})", true, true, false},
      {"no url, no fragments", R"({"vcodec":"vp9","acodec":"none","height":360})", false, false, false},
      {"empty url text", R"({"url":"","vcodec":"vp9","acodec":"none","height":360})", false, false, false},
      {"storyboard note", R"({"url":"u","format_note":"Storyboard","vcodec":"none","acodec":"none","ext":"mp4"})", false,
       false, false},
      {"mhtml protocol", R"({"url":"u","protocol":"mhtml","vcodec":"avc1","height":90})", false, false, false},
      {"drm", R"({"url":"u","vcodec":"avc1","height":720,"has_drm":true})", false, false, false},
      {"not an object", R"("text")", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto formats = formats_of(std::string("[") + c.entry + "]");
    // Stops the test on a wrong count, since formats[0] below would otherwise index an empty
    // vector.
    ASSERT_EQ(formats.size(), c.kept ? 1u : 0u);
    if (!c.kept) continue;
    EXPECT_EQ(formats[0].has_video, c.video);
    EXPECT_EQ(formats[0].has_audio, c.audio);
  }
}

TEST(ParseFormats, FieldsTypesAndTheDescriptionAsItsOwnFormat) {
  // The first entry mixes good values with wrong ones, the second tests floats and a negative
  // channel count, and the third holds 2^64 - 1, which fits an unsigned 64-bit integer but not a
  // signed one. A bad value has to fall back to its field's default without costing the entry or
  // its neighbours.
  const auto f = formats_of(R"([{"format_id":"22","url":"https://x/22","ext":"MP4","vcodec":"avc1.64001F",
      "acodec":"mp4a.40.2","protocol":"HTTPS","height":720,"width":-5,"fps":29.97,"tbr":"fast","abr":128,
      "language_preference":10,"audio_channels":6,"http_headers":{"Referer":"https://x/"}},
      {"url":"u","vcodec":"vp9","height":360.0,"language_preference":1.5,"audio_channels":-1},
      {"url":"u","vcodec":"vp9","height":240,"language_preference":18446744073709551615}])");
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].format_id, "22");
  EXPECT_EQ(f[0].ext, "mp4");
  EXPECT_EQ(f[0].protocol, "HTTPS") << "kept as given";
  EXPECT_EQ(f[0].height, 720u);
  EXPECT_EQ(f[0].width, 0u) << "a negative width";
  EXPECT_DOUBLE_EQ(f[0].fps, 29.97);
  EXPECT_EQ(f[0].tbr, 0) << "text is no number";
  EXPECT_EQ(f[0].abr, 128);
  EXPECT_EQ(f[0].language_preference, 10);
  EXPECT_EQ(f[0].audio_channels, 6u);
  EXPECT_EQ(f[0].http_headers["Referer"], "https://x/");
  // 360.0 is numerically whole, yet only a JSON integer counts as a height, so this format would
  // not appear under 360.
  EXPECT_EQ(f[1].height, 0u) << "a float height";
  EXPECT_TRUE(f[1].has_video) << "vp9 carries picture even without a height";
  EXPECT_EQ(f[1].language_preference, -1) << "a float";
  // A negative count falls back to stereo, which keeps the format level with ordinary stereo in
  // the audio key.
  EXPECT_EQ(f[1].audio_channels, 2u);
  EXPECT_TRUE(f[1].http_headers.is_null());
  EXPECT_EQ(f[2].language_preference, -1) << "above the signed range";

  // With nothing in the array, the top-level object is read as a single format, as long as it has
  // a url or fragments.
  const auto own = parse_formats(fixture("own_url.json"));
  ASSERT_EQ(own.size(), 1u) << "an empty formats array: the description itself";
  EXPECT_EQ(own[0].url, "https://cdn.example/clip.mp4");
  EXPECT_EQ(own[0].height, 480u);
  EXPECT_TRUE(parse_formats(js(R"({"title":"x","formats":[]})")).empty()) << "no url and no fragments";
  EXPECT_TRUE(parse_formats(js("[1,2]")).empty());
}

// Sizes are taken in order: a positive filesize, then filesize_approx, then rate times duration.
// The first entry shows the order, as its zero filesize is passed over and 5,000,000 wins over the
// 7,500,000 its rate would give.
TEST(ParseFormats, SizeEstimate) {
  const auto f = formats_of(R"([
      {"url":"u","ext":"mp4","filesize":0,"filesize_approx":5000000,"tbr":1000},
      {"url":"u","ext":"mp4","tbr":1000},
      {"url":"u","ext":"mp4","filesize":123.9},
      {"url":"u","ext":"mp4","filesize":-4,"tbr":-1},
      {"url":"u","ext":"mp4","filesize":1e30}])");
  ASSERT_EQ(f.size(), 5u);
  EXPECT_EQ(f[0].size, 5000000u);
  // 1000 kbit/s is 125,000 bytes a second, and times 60 that makes 7,500,000.
  EXPECT_EQ(f[1].size, 7500000u) << "1000 kbit/s for 60 s";
  EXPECT_EQ(f[2].size, 123u) << "truncated";
  EXPECT_EQ(f[3].size, 0u) << "negative";
  // 1e30 doesn't fit 64 bits, and converting such a double directly is undefined in C++, so the
  // size has to be clamped first.
  EXPECT_EQ(f[4].size, std::numeric_limits<std::uint64_t>::max());
}

TEST(StoryboardsAndHeights, Rules) {
  // The note is searched for the word in any letter case, whereas ext and protocol are compared
  // whole and case-sensitively. A value that isn't an object is never a storyboard, even when it
  // contains the word.
  EXPECT_TRUE(is_storyboard_format(js(R"({"format_note":"a STORYBOARD sheet"})")));
  EXPECT_TRUE(is_storyboard_format(js(R"({"ext":"mhtml"})")));
  EXPECT_TRUE(is_storyboard_format(js(R"({"protocol":"mhtml"})")));
  EXPECT_FALSE(is_storyboard_format(js(R"({"ext":"MHTML"})"))) << "exactly mhtml";
  EXPECT_FALSE(is_storyboard_format(js(R"(["storyboard"])")));
  const auto f = formats_of(R"([{"url":"u","vcodec":"vp9","height":1080},{"url":"u","vcodec":"vp9","height":720},
      {"url":"u","vcodec":"avc1","height":1080},{"url":"u","ext":"mp4"},{"url":"u","vcodec":"none","acodec":"opus","height":480}])");
  // The second 1080 collapses into the first, the bare mp4 has no height to list, and 480 belongs
  // to a format without picture.
  EXPECT_EQ(video_heights(f), (std::vector<std::uint32_t>{1080, 720}));
}

// Builds a silent 1920x1080 video format. has_video is set by hand because these records bypass
// parse_formats, which would otherwise derive it.
LdFormat video(const char* vcodec, double fps, double tbr = 0, const char* protocol = "https") {
  LdFormat f;
  f.url = "https://x/v";
  f.vcodec = vcodec;
  f.acodec = "none";
  f.protocol = protocol;
  f.height = 1080;
  f.width = 1920;
  f.fps = fps;
  f.tbr = tbr;
  f.has_video = true;
  return f;
}

// Builds a sound-only format. tbr is left at its default, so abr is the rate that gets compared
// unless a test sets tbr itself.
LdFormat sound(const char* id, const char* acodec, std::int64_t language, std::uint64_t channels, double abr,
               const char* ext = "webm") {
  LdFormat f;
  f.format_id = id;
  f.url = "https://x/a";
  f.acodec = acodec;
  f.vcodec = "none";
  f.ext = ext;
  f.language_preference = language;
  f.audio_channels = channels;
  f.abr = abr;
  f.has_audio = true;
  return f;
}

// In the key, element 1 is the frame rate times 100 as an integer and element 2 is the codec rank.
// Keeping the rate as an integer makes 29.97 and 30 compare exactly, with no floating-point noise.
TEST(PickVideoFormat, KeyOrderAndTies) {
  // H.264 is compared before the frame rate.
  std::vector<LdFormat> f = {video("vp09.00.40.08", 60), video("avc1.640028", 30)};
  EXPECT_EQ(pick_video_format(f, 1080)->vcodec, "avc1.640028");
  // 29.97 against 30: 2997 < 3000.
  f = {video("avc1.640028", 30), video("avc1.64002a", 29.97)};
  EXPECT_EQ(pick_video_format(f, 1080)->fps, 30);
  // Codec ranks: "vp9" exactly ranks like vp09, a three-character av1 below av01.
  EXPECT_EQ(std::get<2>(video_format_key(video("vp9", 30))), 2);
  EXPECT_EQ(std::get<2>(video_format_key(video("vp09.00.40.08", 30))), 2);
  EXPECT_EQ(std::get<2>(video_format_key(video("av1", 30))), 0);
  EXPECT_EQ(std::get<2>(video_format_key(video("av01.0.08M.08", 30))), 1);
  EXPECT_EQ(std::get<2>(video_format_key(video("avc", 30))), 0);
  f = {video("av1", 30), video("vp9", 30)};
  EXPECT_EQ(pick_video_format(f, 1080)->vcodec, "vp9");
  // A direct fetch beats a stream; a higher rate breaks the last tie; equal keys go to the later.
  f = {video("avc1", 30, 100, "https"), video("avc1", 30, 900, "m3u8_native")};
  // The stream has nine times the rate and still loses, so the way of fetching is compared before
  // the rate.
  EXPECT_EQ(pick_video_format(f, 1080)->protocol, "https");
  f = {video("avc1", 30, 900), video("avc1", 30, 100)};
  EXPECT_EQ(pick_video_format(f, 1080)->tbr, 900);
  f = {video("avc1", 30, 100), video("avc1", 30, 100)};
  // The two records are identical, so just the address can tell which one won. The result points
  // into the vector and is valid only as long as its elements stay put.
  EXPECT_EQ(pick_video_format(f, 1080), &f[1]);
  // Only video of exactly that height.
  EXPECT_EQ(pick_video_format(f, 720), nullptr);
  f[0].fps = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(std::get<1>(video_format_key(f[0])), 0) << "NaN scales to 0";
  // 1e300 times 100 is far beyond a 64-bit integer, so the scaled rate is held at the maximum.
  f[0].fps = 1e300;
  EXPECT_EQ(std::get<1>(video_format_key(f[0])), std::numeric_limits<std::int64_t>::max());
}

TEST(PickAudioFormat, KeyOrderTiesAndTheMuxedFallback) {
  // The language preference comes first.
  std::vector<LdFormat> f = {sound("en", "opus", 10, 2, 48), sound("und", "opus", -1, 2, 160)};
  // 48 kbit/s beats 160 here because preference 10 outranks -1 before any rate is looked at.
  EXPECT_EQ(pick_audio_format(f)->format_id, "en");
  // Stereo beats 5.1 before the codec is compared.
  f = {sound("aac51", "mp4a.40.2", -1, 6, 384, "m4a"), sound("opus2", "opus", -1, 2, 128)};
  // The 5.1 track has both the preferred codec and the higher rate, so the channel count alone
  // decides this.
  EXPECT_EQ(pick_audio_format(f)->format_id, "opus2");
  // AAC (or an m4a without codec) beats Opus; "drc" loses; the later of equal keys wins.
  f = {sound("opus", "opus", -1, 2, 160), sound("m4a", "", -1, 2, 128, "m4a")};
  EXPECT_EQ(pick_audio_format(f)->format_id, "m4a");
  f = {sound("140", "mp4a.40.2", -1, 2, 128, "m4a"), sound("140-drc", "mp4a.40.2", -1, 2, 128, "m4a")};
  // The plain track stands first on purpose: on equal keys the later one would win, so this result
  // proves that "drc" lowers the key.
  EXPECT_EQ(pick_audio_format(f)->format_id, "140");
  f = {sound("a", "opus", -1, 2, 128), sound("b", "opus", -1, 2, 128)};
  EXPECT_EQ(pick_audio_format(f)->format_id, "b");
  // The larger of tbr and abr; a NaN tbr yields abr.
  f = {sound("x", "opus", -1, 2, 100), sound("y", "opus", -1, 2, 50)};
  f[1].tbr = 200;
  EXPECT_EQ(pick_audio_format(f)->format_id, "y");
  f[1].tbr = std::numeric_limits<double>::quiet_NaN();
  // Element 5 is the rate times 10: abr 50 gives 500. The other track scores 1000, which is why it
  // wins once the NaN is in place.
  EXPECT_EQ(std::get<5>(audio_format_key(f[1])), 500);
  EXPECT_EQ(pick_audio_format(f)->format_id, "x");

  // Only muxed files: the smallest, the earlier of equal sizes; no sound at all: none.
  LdFormat muxed = video("avc1", 30);
  muxed.has_audio = true;
  f = {muxed, muxed, muxed};
  f[0].size = 9;
  f[1].size = 5;
  f[2].size = 5;
  // Ties go the other way here than in the keyed choice: the earlier of the two 5-byte files is
  // kept.
  EXPECT_EQ(pick_audio_format(f), &f[1]);
  f = {video("avc1", 30)};
  EXPECT_EQ(pick_audio_format(f), nullptr);
}

TEST(QualityForHeight, SizesConversionAndLabels) {
  // A 1920x1080 VP9 format at 30 fps in a 60 s video: 19.14 s of conversion, 19 offered.
  std::vector<LdFormat> f = {video("vp09.00.40.08", 30)};
  f[0].size = 10'000'000;
  // The estimate is width × height × frame rate × duration / 195e6: 1920 × 1080 × 30 × 60 / 195e6
  // = 19.14.
  auto q = quality_for_height(f, 2'000'000, 60, 1080);
  ASSERT_TRUE(q);
  EXPECT_TRUE(q->recode);
  EXPECT_EQ(q->recode_sec, 19);
  EXPECT_EQ(q->size, 12'000'000u) << "video without sound gets the sound's size";
  EXPECT_EQ(q->label, "1080p");
  EXPECT_EQ(q->h, 1080u);
  // H.264 with its own sound: no conversion, nothing added.
  f = {video("avc1.640028", 25)};
  f[0].has_audio = true;
  f[0].size = 10'000'000;
  q = quality_for_height(f, 2'000'000, 60, 1080);
  EXPECT_FALSE(q->recode);
  EXPECT_EQ(q->recode_sec, 0);
  // The 2,000,000 passed for the sound is ignored, since this file already carries its own.
  EXPECT_EQ(q->size, 10'000'000u);
  EXPECT_EQ(q->fps, 25);
  // A codec of 1 to 3 characters needs conversion; an empty one does not.
  f = {video("h26", 30)};
  EXPECT_TRUE(quality_for_height(f, 0, 60, 1080)->recode);
  f = {video("", 30)};
  EXPECT_FALSE(quality_for_height(f, 0, 60, 1080)->recode);
  // Portrait 1920 high and 1080 wide is 1080p; 2160 is 4K; nothing at a height offers nothing.
  f = {video("avc1", 30)};
  f[0].height = 1920;
  f[0].width = 1080;
  // The label follows the shorter side, min(1920, 1080), while the lookup still goes by the stored
  // height of 1920.
  EXPECT_EQ(quality_for_height(f, 0, 60, 1920)->label, "1080p");
  f[0].height = 2160;
  f[0].width = 3840;
  EXPECT_EQ(quality_for_height(f, 0, 60, 2160)->label, "4K");
  EXPECT_FALSE(quality_for_height(f, 0, 60, 1080));
}

TEST(AudioOffer, CodecNamesRateAndSize) {
  struct Case {
    const char* acodec;
    const char* ext;
    const char* codec;
  };
  // A codec name wins over the extension: ec-3 inside m4a stays EC-3. The name is cut at the first
  // dot and upper-cased apart from the special spellings, and the extension is used when the codec
  // is empty.
  const Case cases[] = {
      {"mp4a.40.2", "m4a", "AAC"}, {"opus", "webm", "Opus"},   {"", "m4a", "AAC"},      {"mp3", "mp3", "MP3"},
      {"", "mp3", "MP3"},          {"vorbis", "ogg", "Vorbis"}, {"ec-3", "m4a", "EC-3"}, {"ac-3.x", "mp4", "AC-3"},
      {"", "webm", "WEBM"},        {"flac", "flac", "FLAC"},
  };
  for (const auto& c : cases) {
    LdFormat f = sound("x", c.acodec, -1, 2, 0, c.ext);
    EXPECT_EQ(audio_offer(f).codec, c.codec) << c.acodec << " / " << c.ext;
  }
  LdFormat f = sound("x", "opus", -1, 2, 0);
  f.tbr = 131.5;
  f.size = 777;
  EXPECT_EQ(audio_offer(f), (LdAudio{131.5, 777, "Opus"})) << "tbr when abr is not above 0";
  f.abr = 128;
  // A positive abr is shown even though tbr is larger at 131.5. The picking key differs on this
  // point, as it takes the larger of the two.
  EXPECT_EQ(audio_offer(f).abr, 128);
}

TEST(Offers, AVideoSiteFixture) {
  const json::Value description = fixture("video_site.json");
  const auto formats = parse_formats(description);
  EXPECT_EQ(formats.size(), 15u) << "the storyboard left out";
  const LdFormat* audio = pick_audio_format(formats);
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->format_id, "140") << "stereo AAC without drc";
  EXPECT_EQ(audio_offer(*audio), (LdAudio{129.5, 1000000, "AAC"}));

  std::vector<LdQuality> offered;
  for (auto h : video_heights(formats)) {
    // Passing the sound's size lets silent formats be listed with the full download size, and a
    // height without a usable format adds no row.
    if (auto q = quality_for_height(formats, audio->size, description_duration(description), h)) offered.push_back(*q);
  }
  const std::vector<LdQuality> expected = {
      {2160, "4K", 30, 81'000'000, true, 77},  // vp09 ranks above av01; 2160 × 3840 × 30 × 60 / 195e6 = 76.6
      {1080, "1080p", 30, 21'000'000, false, 0},  // H.264 at 30 before VP9 at 60
      {720, "720p", 30, 11'000'000, false, 0},
      {360, "360p", 30, 5'000'000, false, 0},  // the muxed 18 (higher rate) carries its own sound
  };
  // Order counts in this comparison, so the list also has to run from the tallest picture down.
  EXPECT_EQ(offered, expected);
}

}  // namespace
}  // namespace zv::linkdl
