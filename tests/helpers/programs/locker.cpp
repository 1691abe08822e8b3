// kxtest_locker: holds an fcntl write lock on a whole file until its standard input is closed, so
// that tests can keep a file "in use" by another process.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

void Usage(FILE* out) {
  std::fputs(
      "usage: kxtest_locker HOSTFILE\n"
      "Opens HOSTFILE, takes a write lock on the whole file, prints \"locked\" and holds the\n"
      "lock until standard input is closed.\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    Usage(stdout);
    return 0;
  }
  if (argc != 2) {
    Usage(stderr);
    return 2;
  }
  const char* path = argv[1];
  const int fd = open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "kxtest_locker: cannot open %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;  // the whole file, however it grows
  if (fcntl(fd, F_SETLK, &lock) != 0) {
    std::fprintf(stderr, "kxtest_locker: cannot lock %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  std::fputs("locked\n", stdout);
  std::fflush(stdout);

  char buffer[256];
  for (;;) {
    const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  close(fd);
  return 0;
}
