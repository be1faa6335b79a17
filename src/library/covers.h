#pragma once
// Folder cover pictures: JPEG files named "<ms since 1970>.jpg" in the folder "covers" of the app
// data folder, saved from Base64 text sent by the pages and deleted by name.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "records/result.h"

namespace zv::library {

// Standard alphabet, padding required. Errors: "Invalid symbol {byte}, offset {i}.",
// "Invalid last symbol {byte}, offset {i}.", "Invalid padding", "Invalid input length: {n}".
Result<std::string> decode_base64(std::string_view text);

// The covers folder inside `data_dir`, created with its parents; the file system's text on failure.
Result<std::filesystem::path> covers_dir(const std::filesystem::path& data_dir);
// As above for the app data folder; "нет папки данных" when it cannot be determined.
Result<std::filesystem::path> covers_dir();

// Decodes and checks a JPEG of 2 to 3,000,000 bytes, then stores it as "<now_ms>.jpg" in the
// folder `dir` gives (replacing a file of that name); answers the name.
Result<std::string> save_cover(std::string_view base64, std::uint64_t now_ms,
                               const std::function<Result<std::filesystem::path>()>& dir);

// A name of the form save_cover gives: 5 to 32 characters, a hexadecimal stem and ".jpg".
bool is_cover_name(std::string_view name);

}  // namespace zv::library
