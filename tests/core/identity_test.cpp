/*
 * Pins down how a machine is named and described: random hex ids, an HMAC-SHA256 device id built
 * from a machine id and a CPU vendor, and version, kernel, processor and memory facts parsed from
 * system files. The hashing tests pass their inputs directly, and the DeviceIdCell tests inject a
 * reader that counts its calls, so neither depends on the host. The parsing tests share a fixture
 * that writes small files under a temporary root and hands that root to the functions. The last
 * test runs on the real machine, so its expectations branch on what that machine supplies.
 */
#include "core/identity.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "core/machine.h"
#include "tests/support/temp_home.h"

namespace zv {
namespace {

// Also true for an empty string, since nothing in it can fail the search, so callers check the
// length separately.
bool is_lower_hex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(SessionId, IsTwentyFourLowerHexDigitsSharedByAllCallers) {
  const std::string first = session_id();
  EXPECT_EQ(first.size(), 24u);
  EXPECT_TRUE(is_lower_hex(first)) << first;

  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = session_id(); });
  for (auto& thread : threads) thread.join();
  for (const auto& id : seen) EXPECT_EQ(id, first);
}

TEST(RandomHex, GivesTwoLowerHexDigitsPerByteFreshEachCall) {
  for (const std::size_t n_bytes : {1u, 12u, 16u, 32u}) {
    const std::string hex = random_hex(n_bytes);
    EXPECT_EQ(hex.size(), 2 * n_bytes);
    EXPECT_TRUE(is_lower_hex(hex)) << hex;
  }
  // A set drops repeats, so it reaches 20 only if every draw differs; with 16 random bytes each, a
  // chance match is negligible.
  std::set<std::string> distinct;
  for (int i = 0; i < 20; ++i) distinct.insert(random_hex(16));
  EXPECT_EQ(distinct.size(), 20u);
}

TEST(ComputeDeviceId, IsHmacSha256OfUuidThenVendor) {
  // RFC 4231, test case 2 (a key shorter than a block), split across the two components.
  const std::string jefe = "Jefe";
  const std::span<const unsigned char> jefe_key(reinterpret_cast<const unsigned char*>(jefe.data()), jefe.size());
  // The components are joined with no separator: the trailing space of the first makes the hashed
  // message "what do ya want for nothing?".
  EXPECT_EQ(compute_device_id("what do ya want ", "for nothing?", jefe_key),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");

  // A 16-byte key, as the built-in one is.
  std::array<unsigned char, 16> key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i + 1);
  EXPECT_EQ(compute_device_id("4c4c4544-0042-3510-8057-b4c04f4e4d32", "GenuineIntel", key),
            "ef23ee86d8bc1efeda93ca2cea5f6bc1abd194d75086d101b01bea3ff43141e5");
}

TEST(ComputeDeviceId, WithBuiltInKeyIsStableAndFollowsItsInput) {
  EXPECT_EQ(device_id_key().size(), 16u);
  const std::string id = compute_device_id("0123456789abcdef0123456789abcdef", "GenuineIntel");
  EXPECT_EQ(id.size(), 64u);
  EXPECT_TRUE(is_lower_hex(id)) << id;
  EXPECT_EQ(compute_device_id("0123456789abcdef0123456789abcdef", "GenuineIntel"), id);
  // Only the last digit of the machine id differs here, and only the vendor below, so both parts
  // must reach the hash.
  EXPECT_NE(compute_device_id("0123456789abcdef0123456789abcdee", "GenuineIntel"), id);
  EXPECT_NE(compute_device_id("0123456789abcdef0123456789abcdef", "AuthenticAMD"), id);
}

TEST(ComputeDeviceId, FallsBackWhenAComponentIsMissing) {
  struct Case {
    std::optional<std::string> uuid;
    std::optional<std::string> vendor;
  };
  // An empty string counts as missing just like nullopt, and one missing part is enough to give
  // the fallback.
  const std::vector<Case> cases = {
      {std::nullopt, "GenuineIntel"}, {"abc", std::nullopt}, {std::nullopt, std::nullopt},
      {"", "GenuineIntel"},           {"abc", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compute_device_id(c.uuid, c.vendor), fallback_device_id)
        << c.uuid.value_or("<none>") << " / " << c.vendor.value_or("<none>");
}

TEST(DeviceIdCell, RetriesAfterFallbackThenKeepsTheRealId) {
  int reads = 0;
  // The read count shows the path: calls one and two see no uuid and return the fallback without
  // storing it, call three reads "machine-3" and stores that id, and calls four and five leave the
  // count at 3.
  DeviceIdCell cell([&reads] {
    ++reads;
    // The machine id is unreadable for the first two reads.
    if (reads <= 2) return MachineComponents{std::nullopt, "GenuineIntel"};
    return MachineComponents{"machine-" + std::to_string(reads), "GenuineIntel"};
  });

  EXPECT_EQ(cell.get(), fallback_device_id);
  EXPECT_EQ(cell.get(), fallback_device_id);
  const std::string real = cell.get();
  EXPECT_EQ(real, compute_device_id("machine-3", "GenuineIntel"));
  EXPECT_EQ(cell.get(), real);
  EXPECT_EQ(cell.get(), real);
  EXPECT_EQ(reads, 3);  // stored once made: the machine is not read again
}

TEST(DeviceIdCell, ConcurrentFirstCallersAllGetTheSameId) {
  // Atomic so that the count holds even if the cell runs the reader on several threads at once;
  // the test accepts more than one read in the first round, but none after it.
  std::atomic<int> reads{0};
  DeviceIdCell cell([&reads] {
    ++reads;
    return MachineComponents{"uuid", "vendor"};
  });
  std::vector<std::string> seen(16);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&] { slot = cell.get(); });
  for (auto& thread : threads) thread.join();

  const std::string expected = compute_device_id("uuid", "vendor");
  for (const auto& id : seen) EXPECT_EQ(id, expected);
  EXPECT_GE(reads.load(), 1);
  const int reads_after_first_round = reads.load();
  EXPECT_EQ(cell.get(), expected);
  EXPECT_EQ(reads.load(), reads_after_first_round);
}

TEST(FirstCharacters, CutsCharactersNotBytes) {
  struct Case {
    std::string text;
    std::size_t max_characters;
    std::string expected;
  };
  const std::string ascii50(50, 'a');
  std::string cyrillic50;  // 2 bytes a character
  for (int i = 0; i < 50; ++i) cyrillic50 += "ж";
  std::string cyrillic40;
  for (int i = 0; i < 40; ++i) cyrillic40 += "ж";
  const std::string emoji = "\xF0\x9F\x98\x80";  // 4 bytes
  // 39 one-byte letters plus the emoji make 40 characters but 43 bytes, so a cut at 40 bytes would
  // leave a broken emoji.
  std::string mixed = std::string(39, 'v') + emoji + "tail";
  const std::vector<Case> cases = {
      {ascii50, 40, std::string(40, 'a')},
      {cyrillic50, 40, cyrillic40},
      {mixed, 40, std::string(39, 'v') + emoji},
      {std::string(39, 'v') + "é", 40, std::string(39, 'v') + "é"},
      {"14.5", 40, "14.5"},
      {"", 40, ""},
      {"abc", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(first_characters(c.text, c.max_characters), c.expected) << c.text;
}

// Machine facts from a fake root folder.
class MachineFacts : public ::testing::Test {
 protected:
  // Replaces the whole file: the stream truncates it on opening, and as a temporary it is closed
  // at the end of the statement, so the next read sees the full text.
  void write(const std::string& relative, const std::string& text) {
    const auto path = home.path() / "root" / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  std::filesystem::path root() const { return home.path() / "root"; }

  testing::TempHome home;
};

TEST_F(MachineFacts, MachineIdIsTrimmedWithDbusFallback) {
  EXPECT_EQ(machine_uuid(root()), std::nullopt);

  write("var/lib/dbus/machine-id", "dbus0123456789abcdef\n");
  EXPECT_EQ(machine_uuid(root()), "dbus0123456789abcdef");

  // The dbus file written above is still there, so each unusable value here must be passed over in
  // its favour.
  for (const std::string unusable : {"", "  \n", "uninitialized\n"}) {
    write("etc/machine-id", unusable);
    EXPECT_EQ(machine_uuid(root()), "dbus0123456789abcdef") << unusable;
  }

  // Both files now hold a usable id: the one under etc wins, and its outer blanks are stripped.
  write("etc/machine-id", " 4c4c45440042351080 \n");
  EXPECT_EQ(machine_uuid(root()), "4c4c45440042351080");
}

TEST_F(MachineFacts, CpuVendorIsTheFirstVendorIdElseTheImplementer) {
  EXPECT_EQ(cpu_vendor(root()), std::nullopt);

  write("proc/cpuinfo",
        "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM)\n\n"
        "processor\t: 1\nvendor_id\t: AuthenticAMD\n");
  EXPECT_EQ(cpu_vendor(root()), "GenuineIntel");

  write("proc/cpuinfo", "processor\t: 0\nBogoMIPS\t: 48.00\nCPU implementer\t: 0x41\nCPU part\t: 0xd0c\n");
  EXPECT_EQ(cpu_vendor(root()), "0x41");

  // A vendor_id line holding only blanks counts as absent, so the implementer is used.
  write("proc/cpuinfo", "processor\t: 0\nvendor_id\t:   \nCPU implementer\t: 0x51\n");
  EXPECT_EQ(cpu_vendor(root()), "0x51");

  write("proc/cpuinfo", "processor\t: 0\nmodel name\t: something\n");
  EXPECT_EQ(cpu_vendor(root()), std::nullopt);
}

TEST_F(MachineFacts, OsVersionFromOsRelease) {
  struct Case {
    std::string os_release;
    std::string expected;
  };
  // VERSION_ID wins whatever the line order, and VERSION serves when it is missing or empty.
  // Single or double quotes around a value are removed, an escaped quote becomes a plain one, a
  // commented line is ignored, and VERSION_IDENT shows that the key must match in full.
  const std::vector<Case> cases = {
      {"NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\n", "12"},
      {"VERSION=\"13 (trixie)\"\nVERSION_ID=13\n", "13"},
      {"NAME=Debian\nVERSION=\"trixie/sid\"\n", "trixie/sid"},
      {"VERSION_ID='22.04'\n", "22.04"},
      {"# VERSION_ID=\"9\"\nVERSION_ID=\"1.2 \\\"beta\\\"\"\n", "1.2 \"beta\""},
      {"  VERSION_ID=\"41\"  \n", "41"},
      {"VERSION_IDENT=7\nNAME=Arch\n", ""},
      {"VERSION_ID=\"\"\nVERSION=\"rolling\"\n", "rolling"},
  };
  for (const auto& c : cases) {
    write("etc/os-release", c.os_release);
    EXPECT_EQ(os_product_version(root()), c.expected) << c.os_release;
  }
}

TEST_F(MachineFacts, OsReleaseFallsBackToUsrLib) {
  EXPECT_EQ(os_product_version(root()), "");
  write("usr/lib/os-release", "VERSION_ID=\"24.04\"\n");
  EXPECT_EQ(os_product_version(root()), "24.04");
  write("etc/os-release", "VERSION_ID=\"12\"\n");
  EXPECT_EQ(os_product_version(root()), "12");
}

TEST_F(MachineFacts, KernelProcessorAndMemoryForTheSignIn) {
  EXPECT_EQ(kernel_name(root()), std::nullopt);  // a fake root never falls back to uname
  EXPECT_EQ(cpu_model_name(root()), std::nullopt);
  EXPECT_EQ(total_memory_bytes(root()), std::nullopt);

  write("proc/sys/kernel/ostype", "Linux\n");
  EXPECT_EQ(kernel_name(root()), "Linux");

  struct CpuCase {
    std::string cpuinfo;
    std::optional<std::string> expected;
  };
  // The first model name is taken; without one, the Model line serves, and a blank value gives
  // nullopt.
  const std::vector<CpuCase> cpus = {
      {"processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD Ryzen 7 5800X 8-Core Processor\n\n"
       "processor\t: 1\nmodel name\t: Other\n",
       "AMD Ryzen 7 5800X 8-Core Processor"},
      {"processor\t: 0\nCPU implementer\t: 0x41\n\nHardware\t: BCM2835\nModel\t: Raspberry Pi 4 Model B\n",
       "Raspberry Pi 4 Model B"},
      {"processor\t: 0\nmodel name\t:   \n", std::nullopt},
  };
  for (const auto& c : cpus) {
    write("proc/cpuinfo", c.cpuinfo);
    EXPECT_EQ(cpu_model_name(root()), c.expected) << c.cpuinfo;
  }

  struct MemoryCase {
    std::string meminfo;
    std::optional<std::uint64_t> expected;
  };
  // The value is scaled from kB, as in 1048576 * 1024 = 1073741824. Another unit, a non-number or
  // a number beyond 64 bits gives nullopt rather than a wrong size.
  const std::vector<MemoryCase> memories = {
      {"MemTotal:       16318412 kB\nMemFree:  1 kB\n", std::uint64_t{16318412} * 1024},
      {"MemFree:  1 kB\nMemTotal: 1048576 kB\n", std::uint64_t{1073741824}},
      {"MemTotal: 12 MB\n", std::nullopt},
      {"MemTotal: lots kB\n", std::nullopt},
      {"MemTotal: 99999999999999999999 kB\n", std::nullopt},
  };
  for (const auto& c : memories) {
    write("proc/meminfo", c.meminfo);
    EXPECT_EQ(total_memory_bytes(root()), c.expected) << c.meminfo;
  }
}

TEST_F(MachineFacts, PrettyNameFromOsRelease) {
  EXPECT_EQ(os_pretty_name(root()), "");
  write("usr/lib/os-release", "PRETTY_NAME=\"Ubuntu 24.04 LTS\"\n");
  EXPECT_EQ(os_pretty_name(root()), "Ubuntu 24.04 LTS");
  write("etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  EXPECT_EQ(os_pretty_name(root()), "Debian GNU/Linux 12 (bookworm)");
  // The file under usr/lib still has a PRETTY_NAME, but the one under etc hides it completely: a
  // key missing there is not looked up in the other file.
  write("etc/os-release", "NAME=Arch\n");
  EXPECT_EQ(os_pretty_name(root()), "");
}

// The one test that reads this machine's own files.
TEST(MachineIdentity, SmokeOnThisMachine) {
  const std::string id = device_id();
  EXPECT_EQ(device_id(), id);
  // Either fact can be missing on a given host, and then the id must be the fallback.
  if (machine_uuid() && cpu_vendor()) {
    EXPECT_EQ(id.size(), 64u);
    EXPECT_TRUE(is_lower_hex(id)) << id;
    EXPECT_EQ(id, compute_device_id(machine_uuid(), cpu_vendor()));
  } else {
    EXPECT_EQ(id, fallback_device_id);
  }
  EXPECT_EQ(os_version(), first_characters(os_product_version(), 40));
  // uname always names the kernel.
  EXPECT_TRUE(kernel_name().has_value());
}

}  // namespace
}  // namespace zv
