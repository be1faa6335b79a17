// Keeps two threads busy until it is killed.
#include <atomic>
#include <thread>

int main() {
  std::atomic<unsigned long> spins{0};
  auto spin = [&] {
    for (;;) spins.fetch_add(1, std::memory_order_relaxed);
  };
  std::thread other(spin);
  spin();
}
