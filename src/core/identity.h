#pragma once

#include "records/text.h"
// Per-process identity values sent to the vendor service: the session identifier, the
// operating-system version and the device identifier; and fresh random hex for sign-in.
// All may be called from any thread.

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zv {

inline constexpr std::string_view fallback_device_id = "fallback_id";

// n_bytes fresh bytes from the system's random source as 2 * n_bytes lower-case hex digits.
std::string random_hex(std::size_t n_bytes);

// 24 lower-case hex digits, made once per process.
const std::string& session_id();

// The system's product version cut to 40 characters, made once per process; may be empty.
const std::string& os_version();


// The 16-byte key of the device identifier's keyed hash, from the build setting.
std::span<const unsigned char> device_id_key();

// HMAC-SHA-256 of uuid followed by vendor as 64 lower-case hex digits; "fallback_id" when either
// is missing or empty.
std::string compute_device_id(const std::optional<std::string>& uuid, const std::optional<std::string>& vendor,
                              std::span<const unsigned char> key = device_id_key());

struct MachineComponents {
  std::optional<std::string> uuid;
  std::optional<std::string> vendor;
};

// Set-once cell for the device identifier. The components are read outside the lock, so two
// first callers may both compute (the same text); the first to finish stores it. "fallback_id"
// is never stored, so a later call reads the machine again.
class DeviceIdCell {
 public:
  using Source = std::function<MachineComponents()>;
  explicit DeviceIdCell(Source read_components) : read_components_(std::move(read_components)) {}

  std::string get();

 private:
  Source read_components_;
  std::mutex mutex_;
  std::optional<std::string> stored_;
};

// The device identifier of this machine (machine id and processor vendor).
std::string device_id();

}  // namespace zv
