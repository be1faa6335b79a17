#pragma once
// A reference to a GTK or WebKit object that is dropped on the main thread, whichever thread lets
// go of the holder. WebKit's objects are not made to die elsewhere: their insides count their own
// references without atomics and free into WebKit's allocator, so a last release on a worker
// thread can free them twice. Holders freed on any thread (a GTask's data, for one, is freed by
// whichever thread drops the task last) keep their WebKit objects in one of these.

#include <glib-object.h>

#include "platform/main_thread.h"

namespace zv::platform::gtk {

class MainThreadRef {
 public:
  // Takes a reference of its own (any thread may construct it where the object allows).
  explicit MainThreadRef(gpointer object) : object_(object != nullptr ? g_object_ref(object) : nullptr) {}
  MainThreadRef(const MainThreadRef&) = delete;
  MainThreadRef& operator=(const MainThreadRef&) = delete;
  ~MainThreadRef() { reset(); }

  gpointer get() const { return object_; }

  // Drops the reference: at once on the main thread, else by a task posted there.
  void reset() {
    gpointer object = object_;
    object_ = nullptr;
    if (object == nullptr) return;
    if (on_main_thread()) g_object_unref(object);
    else post_to_main_thread([object] { g_object_unref(object); });
  }

 private:
  gpointer object_;
};

}  // namespace zv::platform::gtk
