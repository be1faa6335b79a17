/*
 * Answers WebKit's requests for the app's two URL schemes. handle_request copies what it needs
 * from the request into a Job on the main thread, a GTask runs serve_asset or serve_local_file on
 * a worker thread to fill the job's Answer, and finish turns that into a WebKit response back on
 * the main thread. The job belongs to the task and is freed with it, along with a file descriptor
 * that was not handed on.
 */
#include "platform/gtk/schemes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/assets.h"
#include "platform/local_files.h"
#include "platform/gtk/main_thread_ref.h"
#include "platform/gtk/range_stream.h"
#include "platform/gtk/reply_texts.h"

namespace zv::platform::gtk {
namespace {

// One instance serves the handlers of both schemes and is read on worker threads without a lock,
// so it must not change after registration.
struct SchemeSettings {
  std::string content_security_policy;
};

// What one request is answered with, worked out off the main thread.
struct Answer {
  guint status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;       // the bytes, unless a file range or a shared text is sent
  std::shared_ptr<const std::string> shared_body;  // a reply text, sent without a copy
  int fd = -1;            // the open file of a file answer
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct Job {
  // The task's data, so freed on whichever thread drops the task last: the request is released on
  // the main thread all the same.
  MainThreadRef request_ref;
  // The same object request_ref holds, typed for WebKit's calls; null once finish has released
  // that reference.
  WebKitURISchemeRequest* request = nullptr;
  const SchemeSettings* settings = nullptr;
  std::string uri;
  std::string path;  // as in the URL, still percent-encoded
  std::string range_header;
  Answer answer;

  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  Job(WebKitURISchemeRequest* r, const SchemeSettings* s) : request_ref(r), request(r), settings(s) {}
  // Closes the file only if finish never passed it to a stream, which sets fd to -1.
  ~Job() {
    if (answer.fd >= 0) close(answer.fd);
  }
};

// Headers added earlier stay, so a refused local file still carries its cross-origin header and
// the page can read the status.
void fail_with(Answer& a, guint status, std::string_view text) {
  a.status = status;
  a.content_type = "text/plain; charset=utf-8";
  a.body = std::string(text);
}

void serve_asset(Job& job) {
  Answer& a = job.answer;
  if (!job.uri.starts_with(std::string(app_origin) + "/")) return fail_with(a, 404, "not found");
  if (job.path.starts_with(reply_path_prefix)) {
    // Taking removes the text from the table, so a second request for the same address gets 404.
    a.shared_body = reply_texts().take(job.path);
    if (!a.shared_body) return fail_with(a, 404, "not found");
    a.content_type = "application/json; charset=utf-8";
    a.headers.emplace_back("Cache-Control", "no-store");
    return;
  }
  const Asset* asset = find_asset(job.path);
  if (asset == nullptr) return fail_with(a, 404, "not found");
  auto bytes = decompress(*asset);
  if (!bytes) return fail_with(a, 500, bytes.error());
  a.body = std::move(*bytes);
  a.content_type = std::string(asset->content_type);
  // Tested as a prefix because a charset may follow the type.
  if (a.content_type.starts_with("text/html")) {
    a.headers.emplace_back("Content-Security-Policy", job.settings->content_security_policy);
  }
}

// Compares whole texts, so an error that is not one of these four becomes 500.
guint status_for_file_error(std::string_view text) {
  if (text == local_file_errors::not_found) return 404;
  if (text == local_file_errors::not_allowed) return 403;
  if (text == local_file_errors::bad_url || text == local_file_errors::not_absolute) return 400;
  return 500;
}

void serve_local_file(Job& job) {
  Answer& a = job.answer;
  // The pages fetch these cross-origin; they are the only origin the views ever show.
  a.headers.emplace_back("Access-Control-Allow-Origin", app_origin);
  // By default a script sees only a short list of a cross-origin answer's headers, and
  // Accept-Ranges and Content-Range are not on it.
  a.headers.emplace_back("Access-Control-Expose-Headers", "Accept-Ranges, Content-Length, Content-Range");
  if (!job.uri.starts_with(std::string(local_file_url_prefix) + "/")) {
    return fail_with(a, 400, local_file_errors::bad_url);
  }
  const auto file = local_file_from_url_path(job.path);
  if (!file) return fail_with(a, status_for_file_error(file.error()), file.error());

  const int fd = open(file->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail_with(a, 404, local_file_errors::not_found);
  struct stat st {};
  // Asked of the open descriptor and not of the path, so type and size belong to the very file
  // that will be read. A folder can be opened read-only as well and is turned away here.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return fail_with(a, 404, local_file_errors::not_found);
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  a.headers.emplace_back("Accept-Ranges", "bytes");

  const auto range = parse_range_header(job.range_header, size);
  // The result has two layers: a failure answers 416, a success without a range sends the whole
  // file, and a success with one sends 206 and that part.
  if (!range) {
    close(fd);
    a.headers.emplace_back("Content-Range", content_range_value(std::nullopt, size));
    return fail_with(a, 416, range.error());
  }
  // From here the job owns the descriptor; the failure paths above had to close it themselves.
  a.fd = fd;
  a.content_type = std::string(content_type_for(file->filename().string()));
  if (*range) {
    a.status = 206;
    a.offset = (*range)->first;
    a.length = (*range)->length();
    a.headers.emplace_back("Content-Range", content_range_value(*range, size));
  } else {
    a.length = size;
  }
  // The length of the part sent, not of the file: bytes 100 to 149 give 50.
  a.headers.emplace_back("Content-Length", std::to_string(a.length));
}

// Back on the main thread: hand WebKit the answer.
void finish(GObject*, GAsyncResult* result, gpointer) {
  auto* job = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
  Answer& a = job->answer;
  GInputStream* stream = nullptr;
  gint64 length = 0;
  if (a.fd >= 0) {
    stream = new_file_range_stream(a.fd, a.offset, a.length);
    // The stream closes the descriptor from now on. Left in place, the job's destructor would
    // close the same number again, which might by then belong to another file.
    a.fd = -1;
    length = static_cast<gint64>(a.length);
  } else if (a.shared_body) {
    // WebKit reads the stream in pieces from the loop and may drop the bytes on any thread; the
    // text lives until then.
    const std::string& text = *a.shared_body;
    // The GBytes points into the string without copying it; the shared_ptr on the heap keeps the
    // string alive after the job is freed.
    GBytes* bytes = g_bytes_new_with_free_func(text.data(), text.size(),
                                               [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); },
                                               new std::shared_ptr<const std::string>(a.shared_body));
    stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    length = static_cast<gint64>(text.size());
  } else {
    // This copies the body, so the stream does not depend on the job, which is freed once the task
    // is done.
    GBytes* bytes = g_bytes_new(a.body.data(), a.body.size());
    stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    length = static_cast<gint64>(a.body.size());
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, a.status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, a.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", a.content_type.c_str());
  for (const auto& [name, value] : a.headers) soup_message_headers_replace(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(job->request, response);
  g_object_unref(response);
  g_object_unref(stream);
  // Given up as soon as the request is answered, without waiting for the task to be freed.
  job->request_ref.reset();
  job->request = nullptr;
}

// Serve is a template argument so that each scheme gets a plain function WebKit can call, with
// user_data left free for the settings.
template <void (*Serve)(Job&)>
void handle_request(WebKitURISchemeRequest* request, gpointer user_data) {
  auto* job = new Job(request, static_cast<const SchemeSettings*>(user_data));
  // Everything the worker needs is copied into the job's strings here, so Serve never has to touch
  // the WebKit request.
  job->uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  job->path = path ? path : "";
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* range = soup_message_headers_get_one(h, "Range")) job->range_header = range;
  }
  // GTask calls finish in the main context that is current here, which is how the answer gets back
  // to the main thread.
  GTask* task = g_task_new(nullptr, nullptr, finish, nullptr);
  g_task_set_task_data(task, job, [](gpointer p) { delete static_cast<Job*>(p); });
  g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer data, GCancellable*) {
    Serve(*static_cast<Job*>(data));
    g_task_return_boolean(t, TRUE);
  });
  // The running task holds a reference of its own; the job goes with the last one.
  g_object_unref(task);
}

}  // namespace

void register_app_schemes(WebKitWebContext* context, std::string content_security_policy) {
  // Lives as long as the context, which lives as long as the program.
  auto* settings = new SchemeSettings{std::move(content_security_policy)};
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {app_scheme, file_scheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(context, app_scheme, handle_request<serve_asset>, settings, nullptr);
  webkit_web_context_register_uri_scheme(context, file_scheme, handle_request<serve_local_file>, settings, nullptr);
}

}  // namespace zv::platform::gtk
