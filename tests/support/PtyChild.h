// A child process on a pseudo-terminal for tests of the console interface: the test waits for
// what the child shows and types into its terminal.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace kx::test {

// Runs body in a child process on a new pseudo-terminal; body's result is its exit code.
class PtyChild {
 public:
  explicit PtyChild(const std::function<int()>& body, unsigned short rows = 24,
                    unsigned short columns = 60);
  ~PtyChild();
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  bool Started() const { return pid_ > 0; }
  // Reads until text shows after the previous match; false when the output ends first (or
  // nothing comes for a long while, so that a broken dialog fails instead of hanging).
  bool WaitFor(const std::string& text);
  void Send(const std::string& keys);
  // Reads the rest of the output and returns the exit code (-1 when the child did not exit).
  int Finish();
  const std::string& Output() const { return output_; }

 private:
  bool ReadSome();

  pid_t pid_ = -1;
  int master_ = -1;
  bool reaped_ = false;
  std::string output_;
  size_t searchFrom_ = 0;
};

// One exchange: wait for a text on the terminal, then type keys.
struct PtyStep {
  const char* waitFor;
  const char* keys;
};

struct PtyCase {
  const char* name;
  std::vector<PtyStep> steps;
  int exitCode;
};

// Runs body once per case on a terminal of the given width, going through the case's steps and
// checking the exit code.
void RunPtyCases(const std::function<int()>& body, const std::vector<PtyCase>& cases,
                 unsigned short columns = 60);

}  // namespace kx::test
