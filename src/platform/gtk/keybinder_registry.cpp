#include "platform/gtk/keybinder_registry.h"

#include <gdk/gdkx.h>
#undef Status  // Xlib's macro; ours is zv::Status
#include <gtk/gtk.h>
#include <keybinder.h>

#include <list>

#include <fmt/format.h>

namespace zv::platform::gtk {

namespace {

struct Bound {
  std::string keystring;
  std::function<void()> on_press;
};

void on_key(const char*, void* user) {
  auto* b = static_cast<Bound*>(user);
  // Copied: the handler may re-register (and so unbind) the shortcuts.
  auto press = b->on_press;
  if (press) press();
}

class KeybinderRegistry final : public HotkeyRegistry {
 public:
  explicit KeybinderRegistry(AcceleratorParser to_gtk) : to_gtk_(std::move(to_gtk)) {
    supported_ = GDK_IS_X11_DISPLAY(gdk_display_get_default());
    if (supported_) keybinder_init();
  }
  ~KeybinderRegistry() override { unregister_all(); }

  void unregister_all() override {
    for (auto& b : bound_) keybinder_unbind(b.keystring.c_str(), on_key);
    // Kept until the next registration, in case a press of a removed shortcut is on its way.
    retired_.splice(retired_.end(), bound_);
    if (retired_.size() > 16) retired_.pop_front();
  }

  Status register_accelerator(const std::string& accelerator, std::function<void()> on_press) override {
    if (!supported_) return error("global shortcuts need an X11 display");
    auto keystring = to_gtk_(accelerator);
    if (!keystring) return error(fmt::format("cannot read the shortcut: {}", keystring.error()));
    bound_.push_back({*keystring, std::move(on_press)});
    if (!keybinder_bind(keystring->c_str(), on_key, &bound_.back())) {
      bound_.pop_back();
      return error(fmt::format("the key combination {} is taken by another program", *keystring));
    }
    return {};
  }

 private:
  AcceleratorParser to_gtk_;
  bool supported_ = false;
  std::list<Bound> bound_;  // stable addresses: keybinder keeps pointers to them
  std::list<Bound> retired_;
};

}  // namespace

std::unique_ptr<HotkeyRegistry> make_keybinder_registry(AcceleratorParser to_gtk) {
  return std::make_unique<KeybinderRegistry>(std::move(to_gtk));
}

}  // namespace zv::platform::gtk
