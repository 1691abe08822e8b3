// kxtest_httpserver: a small HTTP/1.1 file server on 127.0.0.1 for tests and the demo, which can
// misbehave on request so that downloads meet error pages, broken, slow and oversized bodies.
//
// Usage: kxtest_httpserver --root DIR [--port N] [--ignore-stdin]
//   Serves the files under DIR for GET and HEAD (port 0, the default, lets the system choose).
//   Once it listens it prints "port N" and flushes; it runs until its standard input is closed
//   (end of file) or it receives SIGTERM or SIGINT. With --ignore-stdin only a signal stops it
//   (for a server started in the background by a script). One thread per connection; every
//   response carries "Connection: close".
//
// Every request is logged on standard output, flushed, as "METHOD TARGET STATUS" (for example
// "GET /cut/100/a.stg 200"), TARGET as the client sent it. The line is written before the first
// byte of the response, so a client that has the response headers finds its line in the log.
//
// Misbehaviour is asked for by leading parts of the URL path, which may be chained
// (/slow/10/cut/5000/a.stg); what remains is the file's path below DIR:
//   /404/REST     answers 404 with an HTML error page as the body, whether REST exists or not.
//   /cut/N/FILE   sends the headers with the full Content-Length, then only the first N bytes of
//                 the body, and closes the connection.
//   /slow/MS/FILE sends the body in pieces of 512 bytes with MS milliseconds between them.
//   /big/N/FILE   appends N bytes 'X' to the file: the body (and Content-Length) is N bytes
//                 larger than the file.
// A missing file or a folder also answers 404 with the error page; a path with a ".." part, a
// malformed request or a bad number in a misbehaviour part answers 400; methods other than GET
// and HEAD answer 405. A query string ("?...") is ignored.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr size_t kMaxRequestHead = 64 * 1024;
constexpr size_t kSlowPiece = 512;
constexpr size_t kSendPiece = 64 * 1024;

const char kUsage[] =
    "usage: kxtest_httpserver --root DIR [--port N] [--ignore-stdin]\n"
    "Serves the files under DIR over HTTP/1.1 on 127.0.0.1 (port 0: chosen by the system),\n"
    "prints \"port N\" once it listens, logs \"METHOD TARGET STATUS\" per request, and runs\n"
    "until standard input is closed (unless --ignore-stdin) or SIGTERM or SIGINT arrives.\n"
    "Misbehaviour through leading path parts (may be chained):\n"
    "  /404/REST      404 with an HTML error page\n"
    "  /cut/N/FILE    full Content-Length, but the connection closes after N body bytes\n"
    "  /slow/MS/FILE  the body in 512-byte pieces, MS milliseconds apart\n"
    "  /big/N/FILE    N extra bytes 'X' after the file\n";

const char kNotFoundPage[] =
    "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1>"
    "<p>The requested URL was not found on this server.</p></body></html>\n";

std::atomic<bool> stopping{false};
int stopPipe[2] = {-1, -1};  // written by the signal handler and at shutdown to wake waiters

std::mutex logMutex;

void LogLine(const std::string& line) {
  std::lock_guard lock(logMutex);
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void OnStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(stopPipe[1], &byte, 1);
}

// Sleeps for ms milliseconds unless the server stops first; false when it stops.
std::mutex sleepMutex;
std::condition_variable sleepWake;
bool SleepUnlessStopping(unsigned ms) {
  std::unique_lock lock(sleepMutex);
  return !sleepWake.wait_for(lock, std::chrono::milliseconds(ms), [] { return stopping.load(); });
}

bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::optional<uint64_t> ParseNumber(std::string_view text) {
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes a URL path; nothing when an escape is malformed or decodes to NUL.
std::optional<std::string> DecodePath(std::string_view raw) {
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '%') {
      out += raw[i];
      continue;
    }
    if (i + 2 >= raw.size()) return std::nullopt;
    const int high = HexValue(raw[i + 1]);
    const int low = HexValue(raw[i + 2]);
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// What a request asks for once its misbehaviour parts are taken off.
struct Plan {
  int status = 200;
  std::string file;                  // host path of the file to send
  std::optional<uint64_t> cutAfter;  // body bytes to send before closing
  std::optional<unsigned> slowMs;    // pause between 512-byte pieces
  uint64_t extra = 0;                // 'X' bytes after the file
};

Plan MakePlan(const std::string& root, const std::string& target) {
  Plan plan;
  std::string_view path = target;
  path = path.substr(0, path.find('?'));
  if (path.empty() || path[0] != '/') {
    plan.status = 400;
    return plan;
  }
  const std::optional<std::string> decoded = DecodePath(path);
  if (!decoded) {
    plan.status = 400;
    return plan;
  }
  std::vector<std::string> parts = SplitPath(*decoded);
  size_t i = 0;
  bool notFound = false;
  while (i < parts.size()) {
    const std::string& part = parts[i];
    if (part == "404") {
      notFound = true;
      ++i;
      continue;
    }
    if (part != "cut" && part != "slow" && part != "big") break;
    const std::optional<uint64_t> number =
        i + 1 < parts.size() ? ParseNumber(parts[i + 1]) : std::nullopt;
    if (!number) {
      plan.status = 400;
      return plan;
    }
    if (part == "cut") plan.cutAfter = *number;
    if (part == "slow") plan.slowMs = static_cast<unsigned>(std::min<uint64_t>(*number, 3600000));
    if (part == "big") plan.extra = *number;
    i += 2;
  }
  std::string relative;
  for (; i < parts.size(); ++i) {
    if (parts[i] == "..") {
      plan.status = 400;
      return plan;
    }
    if (parts[i] == ".") continue;
    relative += "/" + parts[i];
  }
  if (notFound) {
    plan.status = 404;
    return plan;
  }
  struct stat st;
  plan.file = root + relative;
  if (relative.empty() || stat(plan.file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    plan.status = 404;
  }
  return plan;
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    default:
      return "Internal Server Error";
  }
}

std::string ContentType(const std::string& file) {
  const size_t dot = file.find_last_of("./");
  const std::string ext = dot == std::string::npos || file[dot] != '.' ? "" : file.substr(dot);
  if (ext == ".htm" || ext == ".html") return "text/html";
  if (ext == ".txt" || ext == ".ini" || ext == ".inf") return "text/plain";
  return "application/octet-stream";
}

std::string Head(int status, uint64_t length, const std::string& type) {
  return "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) +
         "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(length) +
         (status == 405 ? "\r\nAllow: GET, HEAD" : "") + "\r\nConnection: close\r\n\r\n";
}

// Sends the body pieces of a planned response: the file, then the extra bytes, stopping after
// cutAfter bytes and pausing between pieces when slow.
class BodySender {
 public:
  BodySender(int fd, const Plan& plan) : fd_(fd), plan_(plan) {}

  // False when the connection broke or the server stops.
  bool Send(const char* data, size_t size) {
    while (size > 0) {
      if (plan_.cutAfter && sent_ >= *plan_.cutAfter) return false;
      size_t piece = std::min(size, plan_.slowMs ? kSlowPiece : kSendPiece);
      if (plan_.cutAfter)
        piece = static_cast<size_t>(std::min<uint64_t>(piece, *plan_.cutAfter - sent_));
      if (plan_.slowMs && sent_ > 0 && !SleepUnlessStopping(*plan_.slowMs)) return false;
      if (stopping || !SendAll(fd_, data, piece)) return false;
      sent_ += piece;
      data += piece;
      size -= piece;
    }
    return true;
  }

 private:
  int fd_;
  const Plan& plan_;
  uint64_t sent_ = 0;
};

void SendFileBody(int fd, const Plan& plan) {
  BodySender sender(fd, plan);
  const int file = open(plan.file.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return;
  std::vector<char> buffer(kSendPiece);
  bool ok = true;
  for (;;) {
    const ssize_t n = read(file, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (!sender.Send(buffer.data(), static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  close(file);
  const std::vector<char> extra(std::min<uint64_t>(plan.extra, kSendPiece), 'X');
  for (uint64_t left = plan.extra; ok && left > 0;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, extra.size()));
    ok = sender.Send(extra.data(), n);
    left -= n;
  }
}

// Reads the request head (up to the blank line); nothing when the client closes or it is too big.
std::optional<std::string> ReadRequestHead(int fd) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() > kMaxRequestHead) return std::nullopt;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    head.append(buffer, static_cast<size_t>(n));
  }
  return head.substr(0, head.find("\r\n\r\n"));
}

void Serve(int fd, const std::string& root) {
  const std::optional<std::string> head = ReadRequestHead(fd);
  if (!head) return;
  const std::string line = head->substr(0, head->find("\r\n"));
  const size_t space1 = line.find(' ');
  const size_t space2 = space1 == std::string::npos ? space1 : line.find(' ', space1 + 1);
  if (space2 == std::string::npos || line.compare(space2 + 1, 5, "HTTP/") != 0) {
    LogLine(line + " 400");
    const std::string response = Head(400, 0, "text/plain");
    SendAll(fd, response.data(), response.size());
    return;
  }
  const std::string method = line.substr(0, space1);
  const std::string target = line.substr(space1 + 1, space2 - space1 - 1);
  Plan plan;
  if (method != "GET" && method != "HEAD") {
    plan.status = 405;
  } else {
    plan = MakePlan(root, target);
  }
  LogLine(method + " " + target + " " + std::to_string(plan.status));

  const bool withBody = method == "GET";
  if (plan.status == 404) {
    const std::string page = kNotFoundPage;
    const std::string response = Head(404, page.size(), "text/html") + (withBody ? page : "");
    SendAll(fd, response.data(), response.size());
    return;
  }
  if (plan.status != 200) {
    const std::string response = Head(plan.status, 0, "text/plain");
    SendAll(fd, response.data(), response.size());
    return;
  }
  struct stat st;
  if (stat(plan.file.c_str(), &st) != 0) return;
  const uint64_t length = static_cast<uint64_t>(st.st_size) + plan.extra;
  const std::string response = Head(200, length, ContentType(plan.file));
  if (!SendAll(fd, response.data(), response.size()) || !withBody) return;
  SendFileBody(fd, plan);
}

// The connections being served; each runs on a thread of its own.
class Connections {
 public:
  void Start(int fd, const std::string& root) {
    std::lock_guard lock(mutex_);
    Reap();
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    Connection* raw = connection.get();
    connection->thread = std::thread([raw, root] {
      Serve(raw->fd, root);
      shutdown(raw->fd, SHUT_RDWR);
      raw->done = true;
    });
    list_.push_back(std::move(connection));
  }

  // Ends every connection: their sockets are shut down so that blocked calls return.
  void StopAll() {
    std::list<std::unique_ptr<Connection>> all;
    {
      std::lock_guard lock(mutex_);
      for (auto& c : list_)
        shutdown(c->fd, SHUT_RDWR);
      all.swap(list_);
    }
    for (auto& c : all) {
      c->thread.join();
      close(c->fd);
    }
  }

 private:
  struct Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  // Joins the threads that have finished (called with mutex_ held).
  void Reap() {
    for (auto it = list_.begin(); it != list_.end();) {
      if ((*it)->done) {
        (*it)->thread.join();
        close((*it)->fd);
        it = list_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::mutex mutex_;
  std::list<std::unique_ptr<Connection>> list_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string root;
  unsigned long port = 0;
  bool watchInput = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--ignore-stdin") {
      watchInput = false;
      continue;
    }
    if ((arg == "--root" || arg == "--port") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--root") {
        root = value;
      } else {
        const std::optional<uint64_t> n = ParseNumber(value);
        if (!n || *n > 65535) {
          std::fprintf(stderr, "kxtest_httpserver: bad port \"%s\"\n", value.c_str());
          return 2;
        }
        port = static_cast<unsigned long>(*n);
      }
      continue;
    }
    std::fprintf(stderr, "kxtest_httpserver: unexpected argument \"%s\"\n%s", arg.c_str(), kUsage);
    return 2;
  }
  struct stat st;
  if (root.empty() || stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "kxtest_httpserver: --root must name a folder\n%s", kUsage);
    return 2;
  }
  while (root.size() > 1 && root.back() == '/')
    root.pop_back();

  if (pipe2(stopPipe, O_CLOEXEC) != 0) return 1;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 64) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::fprintf(stderr, "kxtest_httpserver: cannot listen on 127.0.0.1:%lu: %s\n", port,
                 std::strerror(errno));
    return 1;
  }
  LogLine("port " + std::to_string(ntohs(address.sin_port)));

  Connections connections;
  for (;;) {
    pollfd fds[3] = {{listener, POLLIN, 0}, {stopPipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const int n = poll(fds, watchInput ? 3 : 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[1].revents & POLLIN)) break;
    if (watchInput && (fds[2].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
      char buffer[256];
      const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
      if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) break;
    }
    if (fds[0].revents & POLLIN) {
      const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) connections.Start(fd, root);
    }
  }

  {
    std::lock_guard lock(sleepMutex);
    stopping = true;
  }
  sleepWake.notify_all();
  close(listener);
  connections.StopAll();
  return 0;
}
