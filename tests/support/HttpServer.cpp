// Starting, watching and stopping kxtest_httpserver for tests.
#include "support/HttpServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

extern char** environ;

namespace kx::test {

namespace {

std::string ServerProgram() {
  return std::string(KX_BIN_DIR) + "/kxtest_httpserver";
}

}  // namespace

HttpServer::HttpServer(const std::string& root, uint16_t port) {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::string program = ServerProgram();
  std::string rootArg = root;
  std::string portArg = std::to_string(port);
  std::string rootOption = "--root", portOption = "--port";
  char* argv[] = {program.data(),    rootOption.data(), rootArg.data(),
                  portOption.data(), portArg.data(),    nullptr};
  const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  input_ = in[1];
  output_ = out[0];
  if (rc != 0) {
    pid_ = -1;
    Stop();
    throw std::runtime_error("cannot start " + program);
  }
  fcntl(output_, F_SETFL, fcntl(output_, F_GETFL) | O_NONBLOCK);

  // The first line is "port N".
  {
    std::lock_guard lock(mutex_);
    while (port_ == 0 && !ended_) {
      pollfd fd{output_, POLLIN, 0};
      if (poll(&fd, 1, -1) < 0 && errno != EINTR) break;
      ReadAvailable();
    }
  }
  if (port_ == 0) {
    Stop();
    throw std::runtime_error("kxtest_httpserver did not start on " + root);
  }
  reader_ = std::thread([this] { ReaderLoop(); });
}

HttpServer::~HttpServer() {
  Stop();
}

std::string HttpServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + (path.starts_with("/") ? "" : "/") + path;
}

std::vector<std::string> HttpServer::Log() {
  std::lock_guard lock(mutex_);
  ReadAvailable();
  return log_;
}

void HttpServer::Stop() {
  if (input_ >= 0) {
    close(input_);
    input_ = -1;
  }
  if (pid_ > 0) kill(pid_, SIGTERM);
  if (reader_.joinable()) reader_.join();
  if (pid_ > 0) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  if (output_ >= 0) {
    std::lock_guard lock(mutex_);
    ReadAvailable();
    close(output_);
    output_ = -1;
  }
}

void HttpServer::ReadAvailable() {
  if (output_ < 0 || ended_) return;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(output_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;  // nothing more for now
    if (n == 0) {
      ended_ = true;
      break;
    }
    partial_.append(buffer, static_cast<size_t>(n));
  }
  size_t end;
  while ((end = partial_.find('\n')) != std::string::npos) {
    std::string line = partial_.substr(0, end);
    partial_.erase(0, end + 1);
    if (port_ == 0 && line.starts_with("port ")) {
      port_ = static_cast<uint16_t>(std::stoul(line.substr(5)));
    } else {
      log_.push_back(std::move(line));
    }
  }
}

void HttpServer::ReaderLoop() {
  for (;;) {
    pollfd fd{output_, POLLIN, 0};
    if (poll(&fd, 1, -1) < 0 && errno != EINTR) return;
    std::lock_guard lock(mutex_);
    ReadAvailable();
    if (ended_) return;
  }
}

}  // namespace kx::test
