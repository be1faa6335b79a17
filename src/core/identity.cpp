/*
 * Makes random hex with libsodium and derives the keyed hash that identifies the machine. The key
 * is parsed from its hex setting at compile time, so a malformed one stops the build. device_id
 * keeps one function-local DeviceIdCell, whose source reads the machine; the cell hands both
 * components to compute_device_id and caches a real result. random_hex and compute_device_id start
 * libsodium themselves, so callers need no set-up order.
 */
#include "core/identity.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "build_settings.h"
#include "core/machine.h"
#include "records/text.h"

namespace zv {

namespace {

constexpr std::size_t device_id_key_bytes = 16;

constexpr bool is_key_hex(std::string_view hex) {
  if (hex.size() != 2 * device_id_key_bytes) return false;
  for (const char c : hex)
    if (hex_digit_value(c) < 0) return false;
  return true;
}

static_assert(is_key_hex(build::device_id_key_hex), "ZV_DEVICE_ID_KEY must be 32 hex digits");

// Two digits make a byte, high digit first: "a3" gives 10 * 16 + 3 = 163. The text must already
// have passed is_key_hex, since neither its length nor a negative digit value is checked here.
constexpr std::array<unsigned char, device_id_key_bytes> parse_key(std::string_view hex) {
  std::array<unsigned char, device_id_key_bytes> key{};
  for (std::size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<unsigned char>(hex_digit_value(hex[2 * i]) * 16 + hex_digit_value(hex[2 * i + 1]));
  return key;
}

constexpr std::array<unsigned char, device_id_key_bytes> built_in_key = parse_key(build::device_id_key_hex);

// Concurrent first callers wait in call_once until libsodium is ready. A failed start ends the
// process, so code after this call can rely on the library.
void init_sodium_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) {
      std::fputs("fatal: libsodium cannot start (no random source)\n", stderr);
      std::abort();
    }
  });
}

std::string to_hex(const unsigned char* bytes, std::size_t count) {
  std::string hex;
  append_hex(hex, std::string_view(reinterpret_cast<const char*>(bytes), count));
  return hex;
}

}  // namespace

std::string random_hex(std::size_t n_bytes) {
  init_sodium_once();
  std::vector<unsigned char> bytes(n_bytes);
  randombytes_buf(bytes.data(), bytes.size());
  return to_hex(bytes.data(), bytes.size());
}

const std::string& session_id() {
  static const std::string id = random_hex(12);
  return id;
}

const std::string& os_version() {
  static const std::string version = first_characters(os_product_version(), 40);
  return version;
}

std::span<const unsigned char> device_id_key() { return built_in_key; }

std::string compute_device_id(const std::optional<std::string>& uuid, const std::optional<std::string>& vendor,
                              std::span<const unsigned char> key) {
  if (!uuid || uuid->empty() || !vendor || vendor->empty()) return std::string(fallback_device_id);
  init_sodium_once();
  // The order and the absence of a separator are part of the identifier: changing either gives the
  // same machine a different one.
  const std::string joined = *uuid + *vendor;
  crypto_auth_hmacsha256_state state;
  unsigned char digest[crypto_auth_hmacsha256_BYTES];
  // The init/update/final form takes a key of any length (the one-shot form wants 32 bytes).
  if (crypto_auth_hmacsha256_init(&state, key.data(), key.size()) != 0 ||
      crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(joined.data()), joined.size()) != 0 ||
      crypto_auth_hmacsha256_final(&state, digest) != 0)
    return std::string(fallback_device_id);
  // The state is derived from the key; unlike a plain memset, this wipe is not optimised away.
  sodium_memzero(&state, sizeof state);
  return to_hex(digest, sizeof digest);
}

std::string DeviceIdCell::get() {
  {
    std::lock_guard guard(mutex_);
    if (stored_) return *stored_;
  }
  const MachineComponents components = read_components_();
  std::string id = compute_device_id(components.uuid, components.vendor);
  if (id == fallback_device_id) return id;
  std::lock_guard guard(mutex_);
  // The lock was released during the read, so another caller may have stored its result meanwhile;
  // that one stays.
  if (!stored_) stored_ = id;
  return id;
}

std::string device_id() {
  static DeviceIdCell cell([] { return MachineComponents{machine_uuid(), cpu_vendor()}; });
  return cell.get();
}

}  // namespace zv
