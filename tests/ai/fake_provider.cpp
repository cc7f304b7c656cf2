#include "ai/fake_provider.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "support/child_process.h"
#include "support/test_support.h"

namespace quillmoor::testing {

namespace {

// Runs a command with both output streams discarded and throws with the joined command line unless
// it exits with status 0, so a failed openssl step stops certificate creation at once.
void run(const std::vector<std::string>& command) {
  if (run_program(command, SpawnOptions().out(Stream::null()).err(Stream::null())) != exited(0)) {
    std::string text;
    // The empty check leaves out the separator before the first word, giving "openssl req ..."
    // with single spaces.
    for (const std::string& word : command) text += (text.empty() ? "" : " ") + word;
    throw std::runtime_error("failed: " + text);
  }
}

// The steps must run in this order because each needs files from the one before: the CA key and
// certificate, then the server key and signing request, then the CA signature with the address
// extension.
TestCertificates make_certificates() {
  // Lives until the test program exits; TempDir would remove it too early.
  std::string pattern = (std::filesystem::temp_directory_path() / "quillmoor-ca-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in pattern's own buffer, so afterwards pattern holds the path of
  // the directory it created.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::filesystem::path dir = pattern;
  TestCertificates certs{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  const std::string ca_key = (dir / "ca.key").string();
  const std::string request = (dir / "server.csr").string();
  // This is a self-signed CA on a P-256 key, written without a passphrase (-nodes) and valid for
  // two days. ca.key stays in the directory only to sign the server request below.
  run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
       "-nodes", "-days", "2", "-subj", "/CN=Quillmoor-Test-CA", "-keyout", ca_key, "-out",
       certs.ca_file.string()});
  run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
       "-subj", "/CN=127.0.0.1", "-keyout", certs.key_file.string(), "-out", request});
  // Clients match the host they dialled against subjectAltName, so both the loopback IP and
  // localhost are listed here, not only in the CN.
  write_text(dir / "ext.cnf", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
  // -CAcreateserial writes a serial file beside the CA, so signing works on the first run with no
  // serial file present.
  run({"openssl", "x509", "-req", "-in", request, "-CA", certs.ca_file.string(), "-CAkey", ca_key,
       "-CAcreateserial", "-days", "2", "-extfile", (dir / "ext.cnf").string(), "-out",
       certs.cert_file.string()});
  return certs;
}

}  // namespace

// A function-local static makes the certificates on the first call only, and every FakeProvider
// and trust_test_ca in the program shares them. If make_certificates throws, the static stays
// uninitialized and the next call tries again.
const TestCertificates& test_certificates() {
  static const TestCertificates certs = make_certificates();
  return certs;
}

// This sets SSL_CERT_FILE for the whole process, making the certificates first if no earlier call
// has.
void trust_test_ca() { setenv("SSL_CERT_FILE", test_certificates().ca_file.c_str(), 1); }

FakeProvider::FakeProvider(Scheme scheme) : scheme_(scheme) {
  if (scheme == Scheme::https) {
    const auto& certs = test_certificates();
    server_ = std::make_unique<httplib::SSLServer>(certs.cert_file.c_str(), certs.key_file.c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  // For the HTTPS variant, is_valid is false when the certificate or key files cannot be loaded.
  if (!server_->is_valid()) throw std::runtime_error("fake provider cannot start");
  // One route for every path, set before the server runs: httplib's own route
  // table is not safe to change while it serves, ours is behind mutex_.
  auto serve = [this](const httplib::Request& req, httplib::Response& res) {
    // The handler is copied out under the lock and called after it is released. A handler that
    // blocks, through hold() or a send_chunks gate, therefore does not stall other requests or
    // post()/get() calls.
    Handler current;
    {
      std::lock_guard guard(mutex_);
      // Lookup keys mirror post() and get(): GET uses "GET " plus the path and everything else
      // uses the bare path. For example, a GET to /x when only post("/x") was called gets a 404.
      auto it = handlers_.find(req.method == "GET" ? "GET " + req.path : req.path);
      if (it == handlers_.end()) {
        // Unmatched requests are not recorded, so requests() and count() only ever see routed
        // ones.
        res.status = 404;
        return;
      }
      requests_.push_back({req.path, req.headers, req.body});
      current = it->second;
    }
    current(req, res);
  };
  server_->Post(".*", serve);
  server_->Get(".*", serve);
  // Binding first, on a port the OS picks, fixes port_ before the thread starts, so base_url() is
  // usable as soon as the constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake provider cannot bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only reaches a server whose accept loop is already running; this version
  // of httplib has no ready signal to wait on.
  while (!server_->is_running()) std::this_thread::yield();
}

// stopping_ is set first so that handlers parked in hold() return. This lets the server thread
// finish and join() complete.
FakeProvider::~FakeProvider() {
  stopping_.set();
  server_->stop();
  thread_.join();
}

// A later call for the same path replaces the handler, and a request already running keeps its
// copied handler.
void FakeProvider::post(const std::string& path, Handler handler) {
  std::lock_guard guard(mutex_);
  handlers_[path] = std::move(handler);
}

void FakeProvider::get(const std::string& path, Handler handler) {
  std::lock_guard guard(mutex_);
  handlers_["GET " + path] = std::move(handler);
}

std::string FakeProvider::base_url() const {
  return std::string(scheme_ == Scheme::https ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(port_);
}

// Returns a copy taken under the lock, in arrival order, so the caller can read it while the
// server keeps serving.
std::vector<RecordedRequest> FakeProvider::requests() const {
  std::lock_guard guard(mutex_);
  return requests_;
}

// Counts recorded requests whose path equals path exactly, for GET and POST alike.
int FakeProvider::count(const std::string& path) const {
  std::lock_guard guard(mutex_);
  int n = 0;
  for (const auto& r : requests_) n += r.path == path ? 1 : 0;
  return n;
}

void FakeProvider::hold() { stopping_.wait(); }

// The chunks and gates go into a shared_ptr, and next counts how many chunks have been sent,
// because httplib calls the provider lambda after send_chunks has returned. For example, with
// chunks {a,b} and gates {nullptr,&e}, a is written at once, b only after e is set, and the next
// call ends the body.
void send_chunks(httplib::Response& res, std::vector<std::string> chunks, std::vector<Event*> gates,
                 const std::string& content_type) {
  auto state = std::make_shared<std::pair<std::vector<std::string>, std::vector<Event*>>>(
      std::move(chunks), std::move(gates));
  auto next = std::make_shared<std::size_t>(0);
  res.set_chunked_content_provider(content_type,
                                   [state, next](std::size_t, httplib::DataSink& sink) {
                                     auto& [parts, waits] = *state;
                                     if (*next >= parts.size()) {
                                       sink.done();
                                       return true;
                                     }
                                     // The gates vector may be shorter than the chunks vector; any
                                     // index past its end, or holding nullptr, sends without
                                     // waiting.
                                     if (*next < waits.size() && waits[*next] != nullptr)
                                       waits[*next]->wait();
                                     const std::string& part = parts[(*next)++];
                                     // The result of sink.write is returned, so a failed write
                                     // tells httplib to stop calling the provider.
                                     return sink.write(part.data(), part.size());
                                   });
}

// Binding to port 0 makes the OS pick a free loopback port. The socket is closed right after its
// number is read, so nothing is listening there when the number is returned.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t length = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  ::close(fd);
  // sin_port is in network byte order, and ntohs turns it into the plain port number.
  return ntohs(addr.sin_port);
}

}  // namespace quillmoor::testing
