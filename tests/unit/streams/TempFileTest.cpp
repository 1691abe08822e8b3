// Temporary files with unpredictable names created exclusively, files deleted unless finished,
// private folders, and the deletion of files being written when a signal ends the process.
#include "streams/TempFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <set>

#include "base/KxError.h"
#include "support/TestSupport.h"

namespace kx {
namespace {

using test::HostExists;
using test::ReadHostFile;
using test::WriteHostFile;

class TempFileTest : public test::PrefixTest {
 protected:
  // Runs body in a child process and returns how it ended (waitpid status).
  static int InChild(const std::function<void()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
      body();
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
};

TEST_F(TempFileTest, CreateNewRefusesEveryNameThatIsTaken) {
  WriteHostFile(Host("C:\\T\\victim.txt"), "keep");
  ASSERT_EQ(symlink(Host("C:\\T\\victim.txt").c_str(), Host("C:\\T\\link").c_str()), 0);
  ASSERT_EQ(symlink(Host("C:\\T\\made.txt").c_str(), Host("C:\\T\\dangling").c_str()), 0);
  for (const char* taken : {"C:\\T\\victim.txt", "C:\\T\\link", "C:\\T\\dangling", "C:\\T"}) {
    EXPECT_FALSE(os::File::Open(taken, os::FileMode::CreateNew)) << taken;
  }
  EXPECT_EQ(ReadHostFile(Host("C:\\T\\victim.txt")), "keep");
  EXPECT_FALSE(HostExists(Host("C:\\T\\made.txt")));
  EXPECT_TRUE(os::File::Open("C:\\T\\new.txt", os::FileMode::CreateNew));
  EXPECT_TRUE(HostExists(Host("C:\\T\\new.txt")));
}

TEST_F(TempFileTest, TemporaryFilesHaveUnpredictableNamesAndGoUnlessMovedIntoPlace) {
  ASSERT_TRUE(os::CreateDirectory("C:\\T"));
  std::set<std::string> names;
  {
    TTempFile first("C:\\T\\", ".tmp");
    TTempFile second("C:\\T", ".tmp");
    for (const TTempFile* file : {&first, &second}) {
      EXPECT_TRUE(std::regex_match(file->Path(), std::regex(R"(C:\\T\\qv~[0-9a-f]{8}\.tmp)")))
          << file->Path();
      EXPECT_TRUE(HostExists(Host(file->Path())));
      names.insert(file->Path());
    }
    EXPECT_EQ(names.size(), 2u);
  }
  for (const std::string& name : names) {
    EXPECT_FALSE(HostExists(Host(name))) << name;
  }

  WriteHostFile(Host("C:\\T\\target.txt"), "old");
  TTempFile file("C:\\T", ".tmp");
  file.Stream().WriteString("new");
  ASSERT_TRUE(file.MoveOver("C:\\T\\target.txt"));
  EXPECT_EQ(ReadHostFile(Host("C:\\T\\target.txt")), "new");
  EXPECT_FALSE(HostExists(Host(file.Path())));

  // A folder that cannot take files.
  EXPECT_THROW(TTempFile("C:\\Missing", ".tmp"), EFileError);
  EXPECT_THROW(TTempFile("Q:\\", ".tmp"), EFileError);
}

TEST_F(TempFileTest, AnUnfinishedFileIsDeletedUnlessKept) {
  {
    TUnfinishedFile file("C:\\out.bin");
    file.Stream().WriteString("half");
  }
  EXPECT_FALSE(HostExists(Host("C:\\out.bin")));
  {
    TUnfinishedFile file("C:\\out.bin");
    file.Stream().WriteString("whole");
    file.Keep();
  }
  EXPECT_EQ(ReadHostFile(Host("C:\\out.bin")), "whole");
  EXPECT_THROW(TUnfinishedFile("Q:\\out.bin"), EFileError);
}

TEST_F(TempFileTest, PrivateFoldersAreTheUsersAlone) {
  ASSERT_TRUE(os::CreatePrivateDirectory("C:\\Private"));
  struct stat st;
  ASSERT_EQ(stat(Host("C:\\Private").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_FALSE(os::CreatePrivateDirectory("C:\\Private"));
}

TEST_F(TempFileTest, FilesBeingWrittenAreDeletedWhenASignalEndsTheProcess) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    const int status = InChild([signal] {
      TUnfinishedFile file("C:\\partial.bin");
      file.Stream().WriteString(std::string(100000, 'x'));
      TTempFile temp("C:\\Windows\\Temp", ".tmp");
      WriteHostFile(Host("C:\\temp-name.txt"), temp.Path());
      TUnfinishedFile done("C:\\done.bin");
      done.Keep();
      raise(signal);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_FALSE(HostExists(Host("C:\\partial.bin")));
    EXPECT_FALSE(HostExists(Host(ReadHostFile(Host("C:\\temp-name.txt")))));
    EXPECT_TRUE(HostExists(Host("C:\\done.bin")));
  }
  // Once finished, a file stays whatever comes.
  const int status = InChild([] {
    {
      TUnfinishedFile file("C:\\kept.bin");
      file.Keep();
    }
    raise(SIGTERM);
  });
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(HostExists(Host("C:\\kept.bin")));
}

}  // namespace
}  // namespace kx
