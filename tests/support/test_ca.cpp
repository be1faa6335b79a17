/*
 * Builds a small certificate chain by running openssl through the shell: a self-signed authority,
 * then a server key and signing request, then the certificate the authority signs. The first
 * test_tls call does it all, and later calls return the same paths.
 */
#include "tests/support/test_ca.h"

#include <stdlib.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zv::testing {
namespace {

namespace fs = std::filesystem;

// Makes a path one shell word: a'b becomes 'a'\''b', closing the quotes, adding an escaped quote
// and opening them again.
std::string quoted(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string()) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("test CA: command failed: " + command);
}

struct Made {
  TestTls tls;
  fs::path folder;
  ~Made() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

std::unique_ptr<Made> make() {
  // Made owns the folder before openssl runs, so a step that throws still gets it removed.
  auto made = std::make_unique<Made>();
  std::string pattern = (fs::temp_directory_path() / "zv-test-ca-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("test CA: mkdtemp failed");
  made->folder = pattern;
  const fs::path& d = made->folder;
  made->tls = {d / "ca.pem", d / "server.pem", d / "server.key"};
  const std::string ec_key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  run("openssl req -x509 " + ec_key + " -keyout " + quoted(d / "ca.key") + " -out " + quoted(made->tls.ca_file) +
      " -days 30 -subj '/CN=Zelvo test CA' -addext basicConstraints=critical,CA:TRUE"
      " -addext keyUsage=critical,keyCertSign,cRLSign");
  run("openssl req " + ec_key + " -keyout " + quoted(made->tls.key_file) + " -out " + quoted(d / "server.csr") +
      " -subj '/CN=127.0.0.1'");
  {
    // Clients match the address they connect to against subjectAltName, so the IP must be listed
    // here. The file is closed before openssl reads it.
    const fs::path ext = d / "server.ext";
    if (std::FILE* f = std::fopen(ext.c_str(), "w")) {
      std::fputs("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n", f);
      std::fclose(f);
    }
    run("openssl x509 -req -in " + quoted(d / "server.csr") + " -CA " + quoted(made->tls.ca_file) + " -CAkey " +
        quoted(d / "ca.key") + " -CAcreateserial -days 30 -out " + quoted(made->tls.cert_file) + " -extfile " +
        quoted(ext));
  }
  return made;
}

}  // namespace

const TestTls& test_tls() {
  // Initialisation of a local static is thread-safe; if make throws, the next call tries again.
  static const std::unique_ptr<Made> made = make();
  return made->tls;
}

}  // namespace zv::testing
