// Fonts benchmark.
//  1. fonts_catalog over a generated catalogue of about 5 MB (3,654 families in the built-in
//     copy's shape): the first call (parse, choice, reply text) and repeated calls, against
//     Python's json.loads of the same text (timed inside Python, and as a whole process).
//  2. fonts_install of a 10-file family from a loopback HTTPS service, against curl fetching the
//     same ten files plus cp into the font folder. fontconfig's refresh is left out of both.
//
//  3. fonts_state over 3,000 font files in nested folders of a fixture system root (hard links
//     to DejaVu's files where the file system allows, else small stand-ins) and the generated
//     catalogue, against fc-list over the same folders, with a cold and a warm fontconfig cache.
//
//   zv_fonts_bench [rounds] [state]   (default 5; the median is shown; "state": part 3 only)

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/service_clients.h"
#include "fonts/catalog.h"
#include "fonts/download.h"
#include "fonts/fonts_folder.h"
#include "fonts/install.h"
#include "fonts/state_scan.h"
#include "records/files.h"
#include "records/json.h"
#include "tests/support/fake_service.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_ca.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace zv;

namespace {

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Works on its own copy, so the caller's samples keep their order, and needs at least one value.
// With an even count it takes the upper of the two middle values rather than their mean: four
// samples give index 2, the third smallest.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Everything in the text follows from the loop indices, so each call returns the same catalogue,
// and the catalogue and state parts measure the same data. The 3,654 families hold three files
// each, 10,962 file entries in all.
std::string generated_catalog() {
  json::Value c = json::Value::object();
  c["v"] = "2026-11-07";
  c["tag_names"] = {{"sans", "Без засечек"}, {"serif", "С засечками"}, {"cyrillic", "Кириллица"}};
  c["occasions"] = json::Value::array();
  json::Value families = json::Value::array();
  for (int i = 0; i < 3654; ++i) {
    const std::string id = fmt::format("family-{:04}", i);
    // Even families are serif and odd ones sans, and every third one, starting with family 0, is
    // variable. Popularity drops by one per family, so no two are equal; it passes zero at family
    // 1958 and is negative after that.
    json::Value f = {{"id", id},
                     {"name", fmt::format("Family {}", i)},
                     {"source", "google"},
                     {"license", "OFL"},
                     {"license_url", "https://openfontlicense.org/"},
                     {"page_url", fmt::format("https://fonts.example.org/specimen/Family+{}", i)},
                     {"designer", "Designer Name"},
                     {"category", i % 2 ? "sans" : "serif"},
                     {"tags", {i % 2 ? "sans" : "serif", "cyrillic", "titles"}},
                     {"cyrillic", true},
                     {"popularity", 1958 - i},
                     {"variable", i % 3 == 0}};
    json::Value files = json::Value::array();
    // k = 0 is Regular at weight 400, k = 1 Bold at 700, and k = 2 Bold Italic at 700, the only
    // one marked italic.
    for (int k = 0; k < 3; ++k) {
      // The digest is taken over the id and k, not over any font data, so each entry gets its own
      // value of the right form without a file behind it.
      files.push_back({{"style", k == 0 ? "Regular" : k == 1 ? "Bold" : "Bold Italic"},
                       {"weight", k == 0 ? 400 : 700},
                       {"italic", k == 2},
                       {"url", fmt::format("https://fonts.example.org/files/{}/{}-{}.ttf", id, id, k)},
                       {"size", 123456 + k},
                       {"sha256", fonts::sha256_hex(id + std::to_string(k))}});
    }
    f["files"] = files;
    // The files array was copied into the family above, not moved, so its first entry can still be
    // read here.
    f["preview_url"] = files[0]["url"];
    f["preview_style"] = "Regular";
    f["feel"] = {{"titles", 80}, {"sans", 70}};
    json::Value similar = json::Value::array();
    // The modulo wraps the last families round to the first: family 3650 lists 3651, 3652, 3653
    // and then 0000 to 0004. Each reference therefore names a family in the catalogue, and none
    // names itself.
    for (int s = 1; s <= 8; ++s) similar.push_back(fmt::format("family-{:04}", (i + s) % 3654));
    f["similar"] = similar;
    f["search"] = fmt::format("family {} фэмили {} без засечек гротеск sans", i, i);
    families.push_back(std::move(f));
  }
  c["families"] = std::move(families);
  return json::to_json_text(c);
}

// Each round starts with a new FontsState, so its first call cannot reuse an earlier round's work;
// the 20 calls after it go to the same state. Five rounds give 5 first-call samples and 100
// repeated ones.
void catalog_bench(int rounds) {
  const std::string text = generated_catalog();
  zv::testing::ScratchDir dir("zv-fonts-bench");
  // Only the Python side reads this copy from disk. The C++ side gets the text from memory.
  const fs::path file = dir.path() / "catalog.json";
  (void)files::write_file(file, text);
  std::vector<double> first, repeated;
  for (int r = 0; r < rounds; ++r) {
    fonts::FontsState state;
    // The callback returns a view into the local text without copying it, so the text has to
    // outlive the state.
    state.env.builtin_text = [&text] { return std::string_view(text); };
    auto t = Clock::now();
    const std::string a = fonts::fonts_catalog_text(state);
    first.push_back(ms_since(t));
    for (int k = 0; k < 20; ++k) {
      t = Clock::now();
      const std::string b = fonts::fonts_catalog_text(state);
      repeated.push_back(ms_since(t));
    }
  }
  std::vector<double> parse;
  // Parsing is timed separately on the same text to show its share of the first call. It is not
  // subtracted from that figure.
  for (int r = 0; r < rounds; ++r) {
    const auto t = Clock::now();
    const auto v = json::parse_json(text);
    parse.push_back(ms_since(t));
  }
  // Python starts its own clock after reading the file, so the number it prints covers json.loads
  // alone, in milliseconds. The script sits in double quotes for the shell, which is why its
  // Python strings use single quotes.
  const std::string py = fmt::format(
      "python3 -c \"import json,time,sys;d=open(sys.argv[1],encoding='utf-8').read();t=time.perf_counter();"
      "json.loads(d);print((time.perf_counter()-t)*1000)\" '{}'",
      file.string());
  std::vector<double> python_parse, python_process;
  for (int r = 0; r < rounds; ++r) {
    const auto t = Clock::now();
    FILE* p = popen(py.c_str(), "r");
    char line[64] = {};
    if (p && std::fgets(line, sizeof line, p)) python_parse.push_back(std::atof(line));
    // pclose waits for Python to exit, so it has to come before the clock is read; the process
    // figure then covers interpreter start, file reading, parsing and exit.
    if (p) pclose(p);
    python_process.push_back(ms_since(t));
  }
  fmt::print("fonts_catalog on {:.1f} MB: first call {:.1f} ms (of which parsing {:.1f} ms), repeated {:.2f} ms; "
             "python json.loads {:.1f} ms (whole process {:.1f} ms)\n",
             text.size() / 1e6, median(first), median(parse), median(repeated), median(python_parse),
             median(python_process));
}

// Both sides fetch the same files from one HTTPS service that lives for all rounds. The files are
// read and registered up front, so preparing them is not timed. It needs the DejaVu folder:
// directory_iterator throws when the folder is missing.
void install_bench(int rounds) {
  zv::testing::FakeService https(zv::testing::test_tls());
  const fs::path dejavu = "/usr/share/fonts/truetype/dejavu";
  std::vector<fs::path> sources;
  for (const auto& e : fs::directory_iterator(dejavu)) {
    if (e.path().extension() == ".ttf" && sources.size() < 10) sources.push_back(e.path());
  }
  // Sorting comes after the choice of files, so it settles their order in the family but not which
  // ten are taken.
  std::sort(sources.begin(), sources.end());
  json::Value family = {{"id", "bench"}, {"name", "Bench"}, {"files", json::Value::array()}};
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    std::string body = files::read_file(sources[i]).value();
    bytes += body.size();
    const std::string path = "/files/" + sources[i].filename().string();
    family["files"].push_back({{"style", fmt::format("S{}", i)}, {"url", https.base_url() + path},
                               {"sha256", fonts::sha256_hex(body)}});
    // The body is moved into the reply last, because its size and digest are read from it above.
    https.on("GET", path, zv::testing::Reply{.body = std::move(body), .content_type = "font/ttf"});
  }
  const std::string catalog = json::to_json_text(json::Value{{"v", "1"}, {"families", {family}}});

  HttpSettings settings = fonts_http_settings();
  // The service's certificate comes from the test authority, so the client has to be given that
  // authority's file; curl gets the same one through --cacert.
  settings.ca_file = zv::testing::test_tls().ca_file.string();
  const HttpClient client = HttpClient::create(settings).value();

  std::vector<double> ours, theirs;
  for (int r = 0; r < rounds; ++r) {
    // A new home and a new state for each round keep the files one round installed from shortening
    // the next. The HTTP client is shared by all rounds.
    zv::testing::TempHome home;
    fonts::FontsState state;
    state.env.builtin_text = [&catalog] { return std::string_view(catalog); };
    state.env.http_client = [&client]() -> const HttpClient& { return client; };
    // Leaves out fontconfig's refresh, which the curl and cp side does not run either.
    state.env.fc_cache.clear();
    // Returns a list that is present but empty, which differs from nullopt: the answer is that
    // there are no processes, not that there is no answer.
    state.env.processes = [] { return std::optional<std::vector<bridge::ProcessEntry>>(std::in_place); };
    auto t = Clock::now();
    const auto reply = fonts::fonts_install_task(state, "bench");
    ours.push_back(ms_since(t));
    if (!reply) fmt::print("install failed: {}\n", reply.error());

    const fs::path tmp = home.path() / "dl";
    const fs::path dest = home.path() / "fonts-cp";
    // The target folders are made before the clock starts, so only the transfer and the copy count
    // for curl.
    fs::create_directories(tmp);
    fs::create_directories(dest);
    std::string cmd = "curl -sf --cacert '" + zv::testing::test_tls().ca_file.string() + "'";
    for (std::size_t i = 0; i < sources.size(); ++i) {
      // Downloads are named by index, 0 to 9, and all go to a single curl process, so the
      // reference pays for process start once and not per file.
      cmd += fmt::format(" -o '{}/{}' '{}/files/{}'", tmp.string(), i, https.base_url(), sources[i].filename().string());
    }
    cmd += fmt::format(" && cp '{}'/* '{}'/", tmp.string(), dest.string());
    t = Clock::now();
    if (std::system(cmd.c_str()) != 0) fmt::print("curl failed\n");
    theirs.push_back(ms_since(t));
  }
  // The ratio is ours over curl's, so below 1 means the install was faster: 50 ms against 100 ms
  // prints 0.50x.
  fmt::print("fonts_install of {} files ({:.1f} MB) from loopback: {:.1f} ms; curl + cp {:.1f} ms ({:.2f}x)\n",
             sources.size(), bytes / 1e6, median(ours), median(theirs), median(ours) / median(theirs));
}

// The tree is built once and then only read, so both tools see the same 3,000 files. All of ours
// runs before fc-list.
void state_bench(int rounds) {
  const std::string catalog = generated_catalog();
  zv::testing::ScratchDir root("zv-fonts-state-bench");
  zv::testing::TempHome home;
  const fs::path dejavu = "/usr/share/fonts/truetype/dejavu";
  std::vector<fs::path> sources;
  for (const auto& e : fs::directory_iterator(dejavu))
    if (e.path().extension() == ".ttf") sources.push_back(e.path());
  std::sort(sources.begin(), sources.end());
  std::size_t linked = 0;
  for (int i = 0; i < 3000; ++i) {
    // Because 6 divides 30, the set number fixes the vendor: file 31 goes to vendor1/set1, and
    // set7 is always under vendor1. That makes 30 leaf folders of 100 files each, not 180.
    const fs::path folder = root.path() / fmt::format("usr/share/fonts/vendor{}/set{}", i % 6, i % 30);
    fs::create_directories(folder);
    const fs::path file = folder / fmt::format("Family{}-{}.ttf", i, i % 2 ? "BoldItalic" : "Regular");
    std::error_code ec;
    // The error_code overload reports a failed link, such as one across file systems, instead of
    // throwing, so the loop can fall back to a written file.
    if (!sources.empty()) fs::create_hard_link(sources[i % sources.size()], file, ec);
    if (sources.empty() || ec) {
      (void)files::write_file(file, std::string(2048, 'f'));
    } else {
      ++linked;
    }
  }
  std::vector<double> ours;
  std::size_t matched = 0;
  for (int r = 0; r < rounds; ++r) {
    fonts::FontsState state;
    state.env.builtin_text = [&catalog] { return std::string_view(catalog); };
    // Points the scan at the generated tree in place of the machine's own fonts; the
    // usr/share/fonts layout below it was built for this.
    state.env.system_root = root.path();
    (void)fonts::load_font_catalog(state);  // the catalogue's own parse is part 1's figure
    const auto t = Clock::now();
    const auto reply = fonts::fonts_state_job(state);
    ours.push_back(ms_since(t));
    matched = reply["system"].size();
  }
  // A private configuration limits fc-list to the generated tree and puts its cache in the scratch
  // folder, where it can be deleted without touching the user's cache.
  const fs::path conf = root.path() / "fonts.conf";
  (void)files::write_file(conf, fmt::format("<?xml version=\"1.0\"?>\n<fontconfig><dir>{}</dir><cachedir>{}</cachedir></fontconfig>\n",
                                            (root.path() / "usr/share/fonts").string(), (root.path() / "fc-cache").string()));
  const std::string fc = fmt::format("FONTCONFIG_FILE='{}' fc-list : file > /dev/null 2>&1", conf.string());
  std::vector<double> cold, warm;
  for (int r = 0; r < rounds; ++r) {
    // The order matters: deleting the cache makes the next run cold, and that run writes the cache
    // the warm run then reads. Cold refers to fontconfig's cache only, not to the system's file
    // cache.
    fs::remove_all(root.path() / "fc-cache");
    auto t = Clock::now();
    if (std::system(fc.c_str()) != 0) fmt::print("fc-list failed\n");
    cold.push_back(ms_since(t));
    t = Clock::now();
    if (std::system(fc.c_str()) != 0) fmt::print("fc-list failed\n");
    warm.push_back(ms_since(t));
  }
  fmt::print("fonts_state over 3000 files ({} real fonts) in 30 nested folders, 3654 families ({} matched): {:.1f} ms; "
             "fc-list cold cache {:.1f} ms, warm cache {:.1f} ms\n",
             linked, matched, median(ours), median(cold), median(warm));
}

}  // namespace

int main(int argc, char** argv) {
  // Zero, negative or non-numeric text becomes one round, as a median needs a sample.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (argc > 2 && std::string_view(argv[2]) == "state") {
    state_bench(rounds);
    return 0;
  }
  catalog_bench(rounds);
  // The install part runs only when no second argument is given.
  if (argc <= 2) install_bench(rounds);
  state_bench(rounds);
}
