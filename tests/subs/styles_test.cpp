/*
 * Checks how the style list is put together from the catalogue's tables and pictures, and how the
 * engine's state is reported. The first tests pass single lines to style_card with a hand-made
 * StyleContext, so only the pictures and frames come from disk. The listing test then writes the
 * real tables into the scratch studio folder and calls subs_styles, which has to load them itself.
 * One rule links most cases: a style is "live" or "fx", and an "fx" card carries neither template
 * data nor fonts.
 */
#include "subs/styles.h"

#include <gtest/gtest.h>

#include "tests/subs/subs_fixture.h"
#include "tests/support/fake_subs_engine.h"

namespace zv::subs {
namespace {

namespace fs = std::filesystem;
using testing::SubsFixture;

// The context is filled by hand: neon is "fx" in the index and pop is "live", so a test can add a
// picture of the opposite kind and see which source wins. The plain style has no index entry.
struct StyleFixture : SubsFixture {
  StyleContext context;
  StyleFixture() {
    context.catalog_dir = studio() / "subs";
    context.cards_dir = context.catalog_dir / "cards";
    context.kinds = {{"neon", "fx"}, {"pop", "live"}};
    context.styles = *json::parse_json(R"({"neon": {"size": 1}, "plain": {"size": 2}, "pop": {"size": 3}})");
    context.fonts = *json::parse_json(R"([{"file": "/f/Inter.ttf", "family": "Inter", "style": "Regular"}])");
  }
  json::Value card(std::string_view line) {
    auto c = style_card(line, context);
    // A missing card becomes a text value, so comparing it fails with a readable message and no
    // empty optional is dereferenced.
    return c ? *c : json::Value("<none>");
  }
};

TEST(Styles, LinesThatAreNoStyleGiveNoCard) {
  StyleFixture f;
  // Refused are a line of three columns, one starting with #, one with an empty id and an empty
  // one.
  for (const char* line : {"a\tb\tc", "#x\tg\tl\tn", "\tg\tl\tn", ""}) EXPECT_FALSE(style_card(line, f.context)) << line;
  // Four columns are the minimum, and the absent ones become empty text. With no picture, index
  // entry or group the kind is "live", which is why tp and the fonts are filled in.
  const auto c = f.card("plain\t\tflat\tПростой");
  EXPECT_EQ(c.dump(), R"({"id":"plain","group":"","look":"flat","name":"Простой","exit":"","vfx":"","desc":"",)"
                      R"("size":"","card":"","frames":[],"recipe":"plain","tp":{"size":2},)"
                      R"("fonts":[{"file":"/f/Inter.ttf","family":"Inter","style":"Regular"}],"kind":"live"})");
}

TEST(Styles, ThePictureAndTheIndexDecideTheKind) {
  StyleFixture f;
  f.write(f.context.cards_dir / "live" / "neon.webp", "w");
  auto c = f.card("neon\tfx\tglow\tНеон\tz\tv\td\tL");
  EXPECT_EQ(c["kind"], "live");  // a live picture beats the index's "fx"
  EXPECT_EQ(c["card"], (f.context.cards_dir / "live" / "neon.webp").string());
  EXPECT_EQ(c["tp"].dump(), R"({"size":1})");
  EXPECT_EQ(c["size"], "L");

  // The opposite conflict: the index calls pop "live", but the picture lies under fx. The template
  // data that exists for pop is therefore left out.
  f.write(f.context.cards_dir / "fx" / "pop.webp", "w");
  c = f.card("pop\t\tx\tPop");
  EXPECT_EQ(c["kind"], "fx");
  EXPECT_TRUE(c["tp"].is_null());
  EXPECT_TRUE(c["fonts"].is_null());

  c = f.card("grouped\tgroup\tx\tG");  // no picture, no index entry: the group decides
  EXPECT_EQ(c["kind"], "fx");
  EXPECT_EQ(c["card"], "");
  EXPECT_TRUE(c["fonts"].is_null());

  f.write(f.context.cards_dir / "jpgcard.jpg", "j");
  EXPECT_EQ(f.card("jpgcard\t\tx\tJ")["card"], (f.context.cards_dir / "jpgcard.jpg").string());
  // With both formats present the webp is taken; the jpg serves only when there is no webp.
  f.write(f.context.cards_dir / "both.webp", "w");
  f.write(f.context.cards_dir / "both.jpg", "j");
  EXPECT_EQ(f.card("both\t\tx\tB")["card"], (f.context.cards_dir / "both.webp").string());
}

TEST(Styles, FramesAreJpgFilesSortedByPath) {
  StyleFixture f;
  const auto frames = f.context.cards_dir / "style-plain";
  // The ending is compared without regard to case and must be exactly .jpg. A file named just
  // ".jpg" has no extension for std::filesystem, and "fjpg" has no dot, so both drop out.
  for (const char* name : {"b.JPG", "a.jpg", "c.jpeg", ".jpg", "d.Jpg", "e.png", "fjpg"}) f.write(frames / name, "x");
  // Only the name is tested, so a folder called sub.jpg is listed as well.
  fs::create_directories(frames / "sub.jpg" / "x");
  const auto c = f.card("plain\t\tx\tP");
  std::vector<std::string> expected;
  for (const char* name : {"a.jpg", "b.JPG", "d.Jpg", "sub.jpg"}) expected.push_back((frames / name).string());
  EXPECT_EQ(c["frames"], json::strings_to_json(expected));

  f.write(f.context.cards_dir / "style-filed", "not a folder");
  EXPECT_EQ(f.card("filed\t\tx\tF")["frames"].dump(), "[]");
}

TEST(Styles, FontsTable) {
  // The style is the full name with the family cut from its front, so "Montserrat Bold Italic"
  // leaves "Bold Italic". The cut ignores word boundaries, as "-Text Regular" shows, and respects
  // case, so "MONTSERRAT BOLD" leaves nothing. Rows with two columns or a slash in the file name
  // are dropped; a fourth column is ignored.
  const auto fonts = style_fonts_from_tsv(
      "M.ttf\tMontserrat\tMontserrat Bold Italic\n"
      "Same.ttf\tInter\tInter\r\n"
      "G.otf\tGolos\tGolos-Text Regular\textra\n"
      "C.ttf\tMontserrat\tMONTSERRAT BOLD\n"
      "Two.ttf\tcolumns\n"
      "sub/x.ttf\tX\tX Bold\n"
      "\n",
      "/cat");
  EXPECT_EQ(fonts.dump(), R"([{"file":"/cat/fonts/M.ttf","family":"Montserrat","style":"Bold Italic"},)"
                          R"({"file":"/cat/fonts/Same.ttf","family":"Inter","style":""},)"
                          R"({"file":"/cat/fonts/G.otf","family":"Golos","style":"-Text Regular"},)"
                          R"({"file":"/cat/fonts/C.ttf","family":"Montserrat","style":""}])");
  EXPECT_EQ(style_fonts_from_tsv("", "/cat"), json::Value::array());
}

TEST(Styles, TheCatalogueListing) {
  StyleFixture f;
  const auto subs = f.studio() / "subs";
  EXPECT_EQ(subs_styles(f.state), json::Value::array());  // nothing installed
  f.write(subs / "styles.json", R"({"styles": {"s1": {"tp": 1}}})");
  f.write(subs / "fonts.tsv", "A.ttf\tA\tA Bold\n");
  f.write(subs / "cards" / "index.tsv", "s1\tfx\tx\ty\n");
  EXPECT_EQ(subs_styles(f.state), json::Value::array());  // no catalog.tsv, whatever else is there

  // Only the last line is a style. Its Windows line ending must not end up in the name.
  f.write(subs / "catalog.tsv", "# comment\tx\ty\tz\nthree\tcolumns\tonly\n\ns1\t\tLook\tName\r\n");
  auto list = subs_styles(f.state);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].dump(), R"({"id":"s1","group":"","look":"Look","name":"Name","exit":"","vfx":"","desc":"",)"
                            R"("size":"","card":"","frames":[],"recipe":"s1","tp":{"tp":1},)"
                            R"("fonts":[{"file":")" + (subs / "fonts" / "A.ttf").string() +
                                R"(","family":"A","style":"Bold"}],"kind":"live"})");

  // Four columns in index.tsv are not enough; five are, and a later line wins.
  f.write(subs / "cards" / "index.tsv", "s1\tfx\tx\ty\tz\n");
  EXPECT_EQ(subs_styles(f.state)[0]["kind"], "fx");
  EXPECT_TRUE(subs_styles(f.state)[0]["tp"].is_null());
  EXPECT_TRUE(subs_styles(f.state)[0]["fonts"].is_null());
  // The first line alone gave "fx" just above, so the result shows that later lines replace it.
  f.write(subs / "cards" / "index.tsv", "s1\tfx\tx\ty\tz\ns1\tlive\tx\ty\tz\ns1\tLIVE\tx\ty\tz\n");
  EXPECT_EQ(subs_styles(f.state)[0]["kind"], "live");
  f.write(subs / "cards" / "index.tsv", "s1\tfx\tx\ty\tz\n");
  f.write(subs / "cards" / "live" / "s1.webp", "w");
  EXPECT_EQ(subs_styles(f.state)[0]["kind"], "live");  // the live card decides

  // An array has no entry for s1. The kind is still "live" here through the card, so the null
  // comes from the failed lookup and not from the "fx" rule.
  f.write(subs / "styles.json", R"({"styles": [1, 2]})");
  EXPECT_TRUE(subs_styles(f.state)[0]["tp"].is_null());
  f.write(subs / "catalog.tsv", "s1\t\tLook\tName\xff\n");  // not UTF-8: unreadable
  EXPECT_EQ(subs_styles(f.state), json::Value::array());
}

TEST(Styles, EngineStatus) {
  SubsFixture f;
  const auto dir = f.projects().string();
  EXPECT_EQ(subs_status(f.state).dump(), R"({"engine":"none","styles":false,"dir":")" + dir + R"(","mock":false})");
  zv::testing::install_fake_subs_engine(f.studio(), zv::testing::EngineMarker::without_script);
  EXPECT_EQ(subs_status(f.state)["engine"], "old");
  zv::testing::install_fake_subs_engine(f.studio());
  zv::testing::install_fake_style_catalog(f.studio());
  EXPECT_EQ(subs_status(f.state).dump(), R"({"engine":"ok","styles":true,"dir":")" + dir + R"(","mock":false})");
  fs::remove(f.studio() / "subs" / "catalog.tsv");
  EXPECT_EQ(subs_status(f.state)["styles"], false);
  // Without a studio folder the engine and styles are reported absent, while dir stays the same
  // because it lies under the music folder.
  f.state.studio_dir = [] { return std::optional<fs::path>(); };
  EXPECT_EQ(subs_status(f.state).dump(), R"({"engine":"none","styles":false,"dir":")" + dir + R"(","mock":false})");
}

}  // namespace
}  // namespace zv::subs
