/*
 * Checks that MainThreadRef gives up its GObject reference on the main thread: at once when
 * already there, otherwise through the installed runner. PostedWork makes the test thread the main
 * one and holds tasks back until run(), and Finalized records the thread on which the object ends.
 * Each test drops its own reference first, so that the MainThreadRef holds the last one.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/gtk/main_thread_ref.h"
#include "platform/main_thread.h"

namespace zv::platform::gtk {
namespace {

// This thread plays the main thread; work posted to it waits in a queue until run().
class PostedWork {
 public:
  PostedWork() {
    mark_main_thread();
    set_main_thread_runner([this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    });
  }
  // The runner captures this, so it is unset before the queue and the mutex are destroyed.
  ~PostedWork() { set_main_thread_runner(nullptr); }
  void run() {
    for (;;) {
      std::function<void()> task;
      {
        // The lock covers only taking a task off the queue. The task itself runs unlocked, so it
        // can post more work without deadlocking on mutex_.
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

struct Finalized {
  std::optional<std::thread::id> on;
  static void note(gpointer self, GObject*) { static_cast<Finalized*>(self)->on = std::this_thread::get_id(); }
};

TEST(MainThreadRef, TheLastReleaseOffTheMainThreadHappensOnIt) {
  PostedWork main;
  Finalized finalized;
  GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  g_object_weak_ref(object, Finalized::note, &finalized);
  auto* held = new MainThreadRef(object);
  g_object_unref(object);  // the holder's reference is the last one now
  // After the join the deletion is complete, so an empty finalized.on means the release is queued,
  // not merely late.
  std::thread([held] { delete held; }).join();
  EXPECT_FALSE(finalized.on) << "released on the worker";
  main.run();
  ASSERT_TRUE(finalized.on);
  EXPECT_EQ(*finalized.on, std::this_thread::get_id());
}

TEST(MainThreadRef, OnTheMainThreadItReleasesAtOnce) {
  PostedWork main;
  Finalized finalized;
  GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  g_object_weak_ref(object, Finalized::note, &finalized);
  MainThreadRef held(object);
  g_object_unref(object);
  EXPECT_EQ(held.get(), object);
  held.reset();
  EXPECT_TRUE(finalized.on);
  EXPECT_EQ(held.get(), nullptr);
  held.reset();  // twice is nothing
  MainThreadRef empty(nullptr);
}

}  // namespace
}  // namespace zv::platform::gtk
