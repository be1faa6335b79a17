#pragma once
// The one place that binds every subsystem's commands, in start-up order.

namespace zv {
struct AppState;
}

namespace zv::commands {
class Dispatcher;
}

namespace zv::library {
struct LibraryEnv;
}

namespace zv::bridge {
struct BridgeEnv;
}

namespace zv::account {
struct AccountState;
}
namespace zv::subs {
struct SubsState;
}
namespace zv::music {
struct MusicState;
}

namespace zv::linkdl {
class Linkdl;
}

namespace zv::fonts {
struct FontsState;
}

namespace zv::engines {
struct EnginesState;
}

namespace zv {

// What each subsystem's commands run with: the program's state and the environments tests replace.
struct Subsystems {
  AppState& app;
  const library::LibraryEnv& library;
  const bridge::BridgeEnv& bridge;
  account::AccountState& account;
  subs::SubsState& subs;
  linkdl::Linkdl& linkdl;
  fonts::FontsState& fonts;
  music::MusicState& music;
  engines::EnginesState& engines;
};

void register_all_commands(commands::Dispatcher& d, const Subsystems& subsystems);

}  // namespace zv
