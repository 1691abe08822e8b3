// The test HTTP server, spoken to over a plain socket: files, the misbehaviour paths, the
// request log, bad requests, its command line and its stop.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/ChildProcess.h"
#include "support/HttpServer.h"
#include "support/TestSupport.h"

namespace kx::test {
namespace {

// A connected socket to 127.0.0.1:port, or -1.
int Connect(uint16_t port) {
  // SOCK_CLOEXEC keeps this descriptor from being inherited by programs started with exec, such as
  // the helper server started by later tests.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On a refused connection the descriptor is closed and -1 returned, so a caller can tell that
  // nothing listens on the port, as the check after Stop does.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends request as it stands, ends the sending side, and reads the response up to the server's
// close.
std::string Exchange(uint16_t port, const std::string& request) {
  const int fd = Connect(port);
  if (fd < 0) return "<no connection>";
  // MSG_NOSIGNAL turns a write to a connection the server already closed into an error return
  // instead of SIGPIPE; shutting the sending side afterwards lets the server see end of input,
  // which a request cut short (no blank line) needs in order to be noticed at all.
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  shutdown(fd, SHUT_WR);
  std::string response;
  char buffer[8192];
  ssize_t n;
  // Reads until recv returns 0 (the server closed) or fails with anything but EINTR, which is
  // retried; a failure ends the loop with whatever arrived so far.
  while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) response.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return response;
}

// The method parameter lets the same request line carry HEAD or POST; the Host header is the only
// header sent.
std::string Get(uint16_t port, const std::string& target, const std::string& method = "GET") {
  return Exchange(port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

struct Response {
  std::string statusLine, head, body;
};

// If no blank line arrives, find gives npos, so head is the whole response and body is empty.
// Example: "HTTP/1.1 200 OK\r\nA: b\r\n\r\nxy" gives statusLine "HTTP/1.1 200 OK" and body "xy".
Response Split(const std::string& raw) {
  Response r;
  const size_t end = raw.find("\r\n\r\n");
  r.head = raw.substr(0, end);
  r.statusLine = r.head.substr(0, r.head.find("\r\n"));
  r.body = end == std::string::npos ? "" : raw.substr(end + 4);
  return r;
}

// The value starts 16 characters after the match, the length of "Content-Length: ", and runs to
// the next CRLF, or to the end of head when the header is its last line; an absent header gives
// "".
std::string ContentLength(const Response& r) {
  const size_t at = r.head.find("Content-Length: ");
  if (at == std::string::npos) return "";
  const size_t start = at + 16;
  return r.head.substr(start, r.head.find("\r\n", start) - start);
}

class HttpServerTest : public ::testing::Test {
 protected:
  // a.txt is 11 bytes, big.bin 1500 bytes of a to z repeated, and b.htm sits in a folder whose
  // name has a blank so percent-decoding is exercised. The server is constructed only after the
  // files exist.
  void SetUp() override {
    WriteHostFile(root_ / "a.txt", "hello world");
    big_.assign(1500, '\0');
    for (size_t i = 0; i < big_.size(); ++i)
      big_[i] = static_cast<char>('a' + i % 26);
    WriteHostFile(root_ / "big.bin", big_);
    WriteHostFile(root_ / "sub dir/b.htm", "<p>b</p>");
    server_.emplace(root_.Path());
  }

  // Members are destroyed in reverse order, so the server goes before root_ removes the folder it
  // serves.
  TempDir root_;
  std::string big_;
  std::optional<HttpServer> server_;
};

TEST_F(HttpServerTest, ServesFilesAndLogsEachRequest) {
  const Response a = Split(Get(server_->Port(), "/a.txt"));
  EXPECT_EQ(a.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(ContentLength(a), "11");
  EXPECT_NE(a.head.find("Connection: close"), std::string::npos);
  EXPECT_EQ(a.body, "hello world");
  // %20 is decoded for the file lookup and the query is ignored, while the log keeps the target
  // exactly as sent.
  const Response b = Split(Get(server_->Port(), "/sub%20dir/b.htm?x=1"));
  EXPECT_EQ(b.body, "<p>b</p>");
  EXPECT_NE(b.head.find("Content-Type: text/html"), std::string::npos);
  // HEAD reports the same Content-Length as GET but sends no body.
  const Response head = Split(Get(server_->Port(), "/a.txt", "HEAD"));
  EXPECT_EQ(ContentLength(head), "11");
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(server_->Log(),
            (std::vector<std::string>{"GET /a.txt 200", "GET /sub%20dir/b.htm?x=1 200",
                                      "HEAD /a.txt 200"}));
  EXPECT_EQ(server_->Url("x.stg"),
            "http://127.0.0.1:" + std::to_string(server_->Port()) + "/x.stg");
}

struct MisbehaviourCase {
  const char* target;
  const char* statusLine;
  const char* contentLength;  // as sent; for the 404 page its length
  std::string body;           // as received; "<page>" for the 404 page
};

class Misbehaviour : public HttpServerTest,
                     public ::testing::WithParamInterface<MisbehaviourCase> {};

// Byte i is 'a' + i % 26, the same pattern SetUp writes to big.bin, so Letters(n) is the first n
// bytes of that file.
std::string Letters(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>('a' + i % 26);
  return s;
}

TEST_P(Misbehaviour, AnswersAsAskedAndLogsIt) {
  const MisbehaviourCase& c = GetParam();
  const Response r = Split(Get(server_->Port(), c.target));
  EXPECT_EQ(r.statusLine, c.statusLine);
  // The 404 page text is not fixed, so only its title and the agreement of Content-Length with the
  // received size are checked.
  if (c.body == "<page>") {
    EXPECT_NE(r.body.find("<title>404 Not Found</title>"), std::string::npos);
    EXPECT_EQ(ContentLength(r), std::to_string(r.body.size()));
  } else {
    EXPECT_EQ(ContentLength(r), c.contentLength);
    EXPECT_EQ(r.body, c.body);
  }
  // "HTTP/1.1 " is 9 characters, so offset 9 length 3 picks the code: "HTTP/1.1 404 Not Found"
  // gives "404".
  const std::string status = std::string(c.statusLine).substr(9, 3);
  EXPECT_EQ(server_->Log(),
            std::vector<std::string>{std::string("GET ") + c.target + " " + status});
}

// cut/N announces the full length but sends only N bytes, all when N exceeds the file; big/3
// announces 11 + 3 = 14 and pads with three 'X', and big/3/cut/12 stops after "hello worldX".
// slow/N pauses between pieces. Traversal, encoded dots in either case, %00, a truncated escape, a
// count that is not a number, /slow without one and an absolute-form target all give 400 with
// length 0. Cases are named by index because targets contain characters a test name cannot hold.
INSTANTIATE_TEST_SUITE_P(
    Paths, Misbehaviour,
    ::testing::Values(
        MisbehaviourCase{"/404/a.txt", "HTTP/1.1 404 Not Found", "", "<page>"},
        MisbehaviourCase{"/404/nothing/at/all", "HTTP/1.1 404 Not Found", "", "<page>"},
        MisbehaviourCase{"/missing.txt", "HTTP/1.1 404 Not Found", "", "<page>"},
        MisbehaviourCase{"/sub%20dir", "HTTP/1.1 404 Not Found", "", "<page>"},
        MisbehaviourCase{"/", "HTTP/1.1 404 Not Found", "", "<page>"},
        MisbehaviourCase{"/cut/5/a.txt", "HTTP/1.1 200 OK", "11", "hello"},
        MisbehaviourCase{"/cut/0/a.txt", "HTTP/1.1 200 OK", "11", ""},
        MisbehaviourCase{"/cut/99/a.txt", "HTTP/1.1 200 OK", "11", "hello world"},
        MisbehaviourCase{"/big/3/a.txt", "HTTP/1.1 200 OK", "14", "hello worldXXX"},
        MisbehaviourCase{"/big/3/cut/12/a.txt", "HTTP/1.1 200 OK", "14", "hello worldX"},
        MisbehaviourCase{"/slow/1/big.bin", "HTTP/1.1 200 OK", "1500", Letters(1500)},
        MisbehaviourCase{"/slow/1/cut/700/big.bin", "HTTP/1.1 200 OK", "1500", Letters(700)},
        MisbehaviourCase{"/../a.txt", "HTTP/1.1 400 Bad Request", "0", ""},
        MisbehaviourCase{"/sub%20dir/%2e%2e/%2E%2E/a.txt", "HTTP/1.1 400 Bad Request", "0", ""},
        MisbehaviourCase{"/a%00.txt", "HTTP/1.1 400 Bad Request", "0", ""},
        MisbehaviourCase{"/a%2", "HTTP/1.1 400 Bad Request", "0", ""},
        MisbehaviourCase{"/cut/x/a.txt", "HTTP/1.1 400 Bad Request", "0", ""},
        MisbehaviourCase{"/slow", "HTTP/1.1 400 Bad Request", "0", ""},
        MisbehaviourCase{"http://elsewhere/a.txt", "HTTP/1.1 400 Bad Request", "0", ""}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(HttpServerTest, RejectsOtherMethodsAndMalformedRequests) {
  const Response post = Split(Get(server_->Port(), "/a.txt", "POST"));
  EXPECT_EQ(post.statusLine, "HTTP/1.1 405 Method Not Allowed");
  EXPECT_NE(post.head.find("Allow: GET, HEAD"), std::string::npos);
  // A request line without method and target is answered 400 and logged as the text it came with.
  EXPECT_EQ(Split(Exchange(server_->Port(), "hello\r\n\r\n")).statusLine,
            "HTTP/1.1 400 Bad Request");
  // A client that goes away before the end of its request is not logged.
  EXPECT_EQ(Exchange(server_->Port(), "GET /a.txt HTTP/1.1\r\n"), "");
  // Only two entries: the request that ended before its blank line left nothing in the log.
  EXPECT_EQ(server_->Log(), (std::vector<std::string>{"POST /a.txt 405", "hello 400"}));
}

TEST_F(HttpServerTest, SlowBodyComesIn512BytePiecesAndStopEndsOpenConnections) {
  // One piece, then a minute of silence: what has arrived by then is exactly the first piece.
  const int fd = Connect(server_->Port());
  ASSERT_GE(fd, 0);
  // 60000 is the pause after each 512-byte piece, a minute, far longer than the test runs.
  const std::string request = "GET /slow/60000/big.bin HTTP/1.1\r\n\r\n";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string received;
  char buffer[4096];
  // Keeps reading until the head and 512 body bytes are in; a close before that fails the ASSERT
  // instead of looping forever.
  while (received.find("\r\n\r\n") == std::string::npos ||
         received.size() < received.find("\r\n\r\n") + 4 + 512) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    received.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(Split(received).body, big_.substr(0, 512));
  // MSG_DONTWAIT makes recv return -1 at once when nothing further is queued, instead of blocking
  // for the minute.
  EXPECT_EQ(recv(fd, buffer, sizeof buffer, MSG_DONTWAIT), -1) << "nothing more yet";
  // Stopping does not wait for the minute: the connection is closed.
  server_->Stop();
  // recv returning 0 means the server closed the connection in the middle of its pause.
  EXPECT_EQ(recv(fd, buffer, sizeof buffer, 0), 0);
  close(fd);
  EXPECT_EQ(Connect(server_->Port()), -1) << "the port is free";
}

TEST_F(HttpServerTest, ServesTwoClientsAtOnce) {
  // A slow client does not hold up another one.
  const int slow = Connect(server_->Port());
  ASSERT_GE(slow, 0);
  const std::string request = "GET /slow/60000/big.bin HTTP/1.1\r\n\r\n";
  send(slow, request.data(), request.size(), MSG_NOSIGNAL);
  // Get waits for the full answer, so a server that handled one connection at a time would stall
  // here behind the minute-long slow response.
  EXPECT_EQ(Split(Get(server_->Port(), "/a.txt")).body, "hello world");
  close(slow);
}

// The helper exits 0 for --help and 2 with a message prefixed by its name for usage errors: no
// root, a missing root, a port above 65535 and an unknown option.
TEST(HttpServerProgram, CommandLine) {
  const ChildResult help = RunChild(HelperProgram("httpserver"), {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: kxtest_httpserver --root DIR [--port N]"), std::string::npos);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{},
                                             {"--root", "/nonexistent/folder"},
                                             {"--root", "/tmp", "--port", "70000"},
                                             {"--root", "/tmp", "--what"}}) {
    const ChildResult bad = RunChild(HelperProgram("httpserver"), args);
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("kxtest_httpserver: "), std::string::npos);
  }
  EXPECT_THROW(HttpServer("/nonexistent/folder"), std::runtime_error);
}

TEST(HttpServerProgram, EndOfInputStopsItUnlessIgnored) {
  TempDir root;
  WriteHostFile(root / "a.txt", "hello world");
  // Standard input is empty: the server stops as soon as it has started.
  const ChildResult stopped = RunChild(HelperProgram("httpserver"), {"--root", root.Path()});
  EXPECT_EQ(stopped.exitCode, 0);
  EXPECT_TRUE(stopped.out.starts_with("port ")) << stopped.out;

  int out = -1;
  const pid_t pid =
      StartChild(HelperProgram("httpserver"), {"--ignore-stdin", "--root", root.Path()}, &out);
  std::string line;
  // One byte at a time, so nothing beyond the first line is taken from the pipe.
  char c = 0;
  while (read(out, &c, 1) == 1 && c != '\n')
    line += c;
  ASSERT_TRUE(line.starts_with("port ")) << line;
  // "port " is 5 characters; the rest of the line is the number the server bound to.
  const uint16_t port = static_cast<uint16_t>(std::stoul(line.substr(5)));
  EXPECT_EQ(Split(Get(port, "/a.txt")).body, "hello world");
  // Exit code 0 after SIGTERM shows the helper stops cleanly on that signal when it ignores
  // standard input.
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitChild(pid), 0);
  close(out);
}

TEST(HttpServerProgram, PortInUseIsAnError) {
  TempDir root;
  HttpServer first(root.Path());
  const ChildResult second = RunChild(
      HelperProgram("httpserver"), {"--root", root.Path(), "--port", std::to_string(first.Port())});
  // Exit code 1, not the usage code 2, marks a failure to bind.
  EXPECT_EQ(second.exitCode, 1);
  EXPECT_NE(second.err.find("cannot listen"), std::string::npos);
}

}  // namespace
}  // namespace kx::test
