// The test HTTP server (kxtest_httpserver) run as a child process: started and stopped with the
// object's lifetime, with the addresses it serves and the log of the requests it answered.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kx::test {

class HttpServer {
 public:
  // Starts the server on the files of the host folder root (port 0: chosen by the system) and
  // waits until it listens; throws std::runtime_error when it cannot start.
  explicit HttpServer(const std::string& root, uint16_t port = 0);
  ~HttpServer();  // Stop()
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  uint16_t Port() const { return port_; }
  // "http://127.0.0.1:PORT" followed by path ("/a.stg", "/cut/100/a.stg"; a missing leading
  // slash is added).
  std::string Url(const std::string& path) const;
  // The requests answered so far, one "METHOD TARGET STATUS" line each ("GET /a.stg 200"), in
  // order. A request whose response headers a client has received is always in it.
  std::vector<std::string> Log();
  // Ends the server (it closes every connection) and waits for it; the port is free afterwards.
  // Harmless when already stopped.
  void Stop();

 private:
  void ReadAvailable();  // with mutex_ held: takes every complete line the server has written
  void ReaderLoop();

  pid_t pid_ = -1;
  int input_ = -1;   // the server's standard input: closing it stops the server
  int output_ = -1;  // the server's standard output (non-blocking)
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::string partial_;  // the start of a line not yet complete
  std::vector<std::string> log_;
  bool ended_ = false;  // the server closed its output
  std::thread reader_;  // keeps the pipe drained so that the server never blocks on its log
};

}  // namespace kx::test
