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
  guint64 offset;
  guint64 remaining;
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

gssize range_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable, GError** error) {
  ZvRangeStream* self = as_range_stream(stream);
  const gsize wanted = static_cast<gsize>(std::min<guint64>(count, self->remaining));
  if (wanted == 0) return 0;
  for (;;) {
    if (g_cancellable_set_error_if_cancelled(cancellable, error)) return -1;
    const ssize_t n = pread(self->fd, buffer, wanted, static_cast<off_t>(self->offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int code = errno;
      g_set_error(error, G_IO_ERROR, g_io_error_from_errno(code), "%s", std::strerror(code));
      return -1;
    }
    self->offset += static_cast<guint64>(n);
    self->remaining = n == 0 ? 0 : self->remaining - static_cast<guint64>(n);
    return n;
  }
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
  G_OBJECT_CLASS(zv_range_stream_parent_class)->finalize(object);
}

void zv_range_stream_class_init(ZvRangeStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = range_stream_finalize;
  G_INPUT_STREAM_CLASS(klass)->read_fn = range_stream_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = range_stream_close;
}

void zv_range_stream_init(ZvRangeStream* self) {
  self->fd = -1;
  self->offset = 0;
  self->remaining = 0;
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

}  // namespace zv::platform::gtk
