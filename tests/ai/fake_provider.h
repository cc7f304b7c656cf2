// In-process model providers on 127.0.0.1 for the client tests: HTTPS with a test CA
// made at run time (trusted through SSL_CERT_FILE), or plain HTTP for Ollama.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/event.h"

namespace quillmoor::testing {

// The test CA and a server certificate for 127.0.0.1 and localhost, made once per
// test program with the openssl command; SSL_CERT_FILE points at the CA.
struct TestCertificates {
  std::filesystem::path ca_file;
  std::filesystem::path cert_file;
  std::filesystem::path key_file;
};
const TestCertificates& test_certificates();
// Makes the test CA the only trusted root of the client.
void trust_test_ca();

struct RecordedRequest {
  std::string path;
  httplib::Headers headers;
  std::string body;
};

class FakeProvider {
 public:
  enum class Scheme { https, http };
  explicit FakeProvider(Scheme scheme = Scheme::https);
  ~FakeProvider();
  FakeProvider(const FakeProvider&) = delete;
  FakeProvider& operator=(const FakeProvider&) = delete;

  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  // Sets (or replaces) the handler of `path`.
  void post(const std::string& path, Handler handler);
  // Sets (or replaces) the handler of GET requests to `path`.
  void get(const std::string& path, Handler handler);

  std::string base_url() const;  // scheme://127.0.0.1:port
  int port() const { return port_; }
  std::vector<RecordedRequest> requests() const;
  int count(const std::string& path) const;

  // Blocks a handler until the test ends; for servers that never answer.
  void hold();
  // Set when the server is stopping; held handlers return.
  Event& stopping() { return stopping_; }

 private:
  Scheme scheme_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::map<std::string, Handler> handlers_;
  Event stopping_;
};

// Sends `chunks` as separate chunks of a chunked body, one write each. A `gate`
// entry (nullptr for none) is awaited before the chunk of the same index is sent.
void send_chunks(httplib::Response& res, std::vector<std::string> chunks,
                 std::vector<Event*> gates = {},
                 const std::string& content_type = "text/event-stream");

// A port on 127.0.0.1 where nothing listens.
int closed_port();

}  // namespace quillmoor::testing
