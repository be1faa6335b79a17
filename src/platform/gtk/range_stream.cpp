#include "platform/gtk/range_stream.h"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

struct ZvRangeStream {
  GInputStream parent;
  int fd;
  guint64 offset;     // of the next file read
  guint64 remaining;  // bytes of the range not yet read from the file
  // What the last file read gave and the reader has not taken yet: buffer[taken, filled).
  char* buffer;
  gsize filled;
  gsize taken;
  guint64 file_reads;
};

struct ZvRangeStreamClass {
  GInputStreamClass parent_class;
};

// GLib's type macros declare these; they stay file-local.
GType zv_range_stream_get_type();

G_DEFINE_TYPE(ZvRangeStream, zv_range_stream, G_TYPE_INPUT_STREAM)

ZvRangeStream* as_range_stream(GInputStream* stream) {
  return G_TYPE_CHECK_INSTANCE_CAST(stream, zv_range_stream_get_type(), ZvRangeStream);
}

gsize take_buffered(ZvRangeStream* self, void* out, gsize count) {
  const gsize n = std::min(count, self->filled - self->taken);
  if (n == 0) return 0;
  std::memcpy(out, self->buffer + self->taken, n);
  self->taken += n;
  return n;
}

// Runs on GIO's worker threads (from read_async below), or on the caller's thread for a blocking
// read. When nothing is buffered: one file read of up to the read size, of which the caller gets
// its share.
gssize range_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  ZvRangeStream* self = as_range_stream(stream);
  if (self->taken < self->filled) return static_cast<gssize>(take_buffered(self, buffer, count));
  const gsize wanted = static_cast<gsize>(std::min<guint64>(zv::platform::gtk::kFileReadBytes, self->remaining));
  if (wanted == 0 || count == 0) return 0;
  if (self->buffer == nullptr) self->buffer = static_cast<char*>(g_malloc(zv::platform::gtk::kFileReadBytes));
  for (;;) {
    if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
    const ssize_t n = pread(self->fd, self->buffer, wanted, static_cast<off_t>(self->offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int code = errno;
      g_set_error(error, G_IO_ERROR, g_io_error_from_errno(code), "%s", std::strerror(code));
      return -1;
    }
    self->file_reads += 1;
    self->offset += static_cast<guint64>(n);
    self->remaining = n == 0 ? 0 : self->remaining - static_cast<guint64>(n);
    self->filled = static_cast<gsize>(n);
    self->taken = 0;
    return static_cast<gssize>(take_buffered(self, buffer, count));
  }
}

struct PendingRead {
  void* buffer;
  gsize count;
};

void read_in_thread(GTask* task, gpointer source, gpointer data, GCancellable* cancellable) {
  auto* pending = static_cast<PendingRead*>(data);
  GError* error = nullptr;
  const gssize n = range_stream_read(G_INPUT_STREAM(source), pending->buffer, pending->count, cancellable, &error);
  if (n < 0) g_task_return_error(task, error);
  else g_task_return_int(task, n);
}

// A read the buffer can answer is answered at once, without a trip to a worker thread; the others
// read the file on one. (GLib's own thread-backed read_async is used only by streams that keep it.)
void range_stream_read_async(GInputStream* stream, void* buffer, gsize count, int priority, GCancellable* cancellable,
                             GAsyncReadyCallback callback, gpointer user_data) {
  ZvRangeStream* self = as_range_stream(stream);
  GTask* task = g_task_new(stream, cancellable, callback, user_data);
  g_task_set_priority(task, priority);
  if (self->taken < self->filled || self->remaining == 0 || count == 0) {
    g_task_return_int(task, static_cast<gssize>(take_buffered(self, buffer, count)));
  } else {
    auto* pending = g_new(PendingRead, 1);
    *pending = PendingRead{buffer, count};
    g_task_set_task_data(task, pending, g_free);
    g_task_run_in_thread(task, read_in_thread);
  }
  g_object_unref(task);
}

gssize range_stream_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

gboolean range_stream_close(GInputStream* stream, GCancellable*, GError**) {
  ZvRangeStream* self = as_range_stream(stream);
  if (self->fd >= 0) {
    close(self->fd);
    self->fd = -1;
  }
  return TRUE;
}

void range_stream_finalize(GObject* object) {
  ZvRangeStream* self = G_TYPE_CHECK_INSTANCE_CAST(object, zv_range_stream_get_type(), ZvRangeStream);
  if (self->fd >= 0) close(self->fd);
  g_free(self->buffer);
  G_OBJECT_CLASS(zv_range_stream_parent_class)->finalize(object);
}

void zv_range_stream_class_init(ZvRangeStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = range_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = range_stream_read;
  G_INPUT_STREAM_CLASS(klass)->read_async = range_stream_read_async;
  G_INPUT_STREAM_CLASS(klass)->read_finish = range_stream_read_finish;
  G_INPUT_STREAM_CLASS(klass)->close_fn = range_stream_close;
}

void zv_range_stream_init(ZvRangeStream* self) {
  self->fd = -1;
  self->offset = 0;
  self->remaining = 0;
  self->buffer = nullptr;
  self->filled = 0;
  self->taken = 0;
  self->file_reads = 0;
}

}  // namespace

namespace zv::platform::gtk {

GInputStream* new_file_range_stream(int fd, std::uint64_t offset, std::uint64_t length) {
  auto* stream = static_cast<ZvRangeStream*>(g_object_new(zv_range_stream_get_type(), nullptr));
  stream->fd = fd;
  stream->offset = offset;
  stream->remaining = length;
  return G_INPUT_STREAM(stream);
}

std::uint64_t file_range_stream_reads(GInputStream* stream) { return as_range_stream(stream)->file_reads; }

}  // namespace zv::platform::gtk
