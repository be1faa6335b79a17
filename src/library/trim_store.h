#pragma once
// The trim store, sfx_trims.json in the app data folder, and the two locks around trimming.
// Lock order: trim_job_lock() before trims_lock().

#include <filesystem>
#include <mutex>
#include <optional>

#include "records/result.h"
#include "records/trims.h"

namespace zv::library {

// <app data folder>/sfx_trims.json; none when the app data folder cannot be determined.
std::optional<std::filesystem::path> trims_path();

// The store; empty when its file is missing, unreadable or malformed (no message).
TrimDb load_trims();

// Replaces the store through sfx_trims.json.tmp and a rename (store_files.h): a file the load
// refuses is kept as sfx_trims.json.bad first, with its trimmed copies. "Нет папки данных"
// without an app data folder, else the file system's text.
Status save_trims(const TrimDb& db);

// Serialises every read-modify-write of the store.
std::mutex& trims_lock();

// One trimming operation at a time: the folder job tries it, the single-sound trim waits.
std::mutex& trim_job_lock();

}  // namespace zv::library
