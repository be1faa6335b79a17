#pragma once
// A certificate authority of the tests' own and a server certificate it signed for 127.0.0.1,
// made once per test process with the openssl tool in a temporary folder (removed at exit). HTTPS
// fakes serve the certificate; clients under test trust `ca_file` through HttpSettings::ca_file.

#include <filesystem>

namespace zv::testing {

struct TestTls {
  std::filesystem::path ca_file;    // PEM: the authority's certificate
  std::filesystem::path cert_file;  // PEM: the server's certificate (IP 127.0.0.1, DNS localhost)
  std::filesystem::path key_file;   // PEM: the server's private key
};

// Throws std::runtime_error when openssl fails. Any thread.
const TestTls& test_tls();

}  // namespace zv::testing
