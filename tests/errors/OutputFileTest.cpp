// The one output writer, on every kind of target: regular files (new, another user's, with
// hard links, behind a symlink, in a read-only folder), devices, FIFOs, sockets, and a
// writer killed before it finished.
#include "errors/OutputFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/CupsServer.h"
#include "support/FifoReader.h"

namespace kavrinprt {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Serves as user id and group id alike, in chown as well as in setgid and setuid.
constexpr uid_t kOtherUser = 65534;  // nobody

// Uses lstat, so a symlink is described itself and not its target. When the call fails the test is
// marked failed and a zeroed struct comes back, whose mode matches no file type.
struct stat Stat(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st;
}

// Directory iteration has no fixed order, so the names are sorted before they are compared or
// indexed. Hidden files are listed too, and come first because '.' sorts before letters.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `body` in a child process and returns its wait status.
template <class Body>
int InChild(Body&& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    // _exit ends the child here: it must not run the remaining tests or the parent's exit
    // handlers. A body reports a failed step with an exit code of its own, since a gtest failure
    // recorded in the child would not reach the parent.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(OutputFile, RegularFilesAreReplacedKeepingModeOwnerAndLinks) {
  TempDir dir;
  // A fixed mask makes the mode of a new file predictable: 0666 without 022 is 0644. The old mask
  // is put back at the end because it belongs to the whole process.
  const mode_t mask = umask(022);
  struct Case {
    const char* what;
    // 0 means that no file exists before the write.
    mode_t mode;
    uid_t owner;
    bool hardLink;
    OutputFile::Kind kind;
    mode_t expectedMode;
  };
  const Case cases[] = {
      {"new file", 0, 0, false, OutputFile::Kind::Shared, 0644},
      {"new private file", 0, 0, false, OutputFile::Kind::Private, 0600},
      {"own 0640 file", 0640, 0, false, OutputFile::Kind::Shared, 0640},
      {"own 0644 file, private", 0644, 0, false, OutputFile::Kind::Private, 0600},
      {"another user's 0600 file", 0600, kOtherUser, false, OutputFile::Kind::Shared, 0600},
      {"file with a second hard link", 0664, 0, true, OutputFile::Kind::Shared, 0664},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = dir / "out.bin";
    // The cases share one folder, so what an earlier one left must go first. Removing a name that
    // does not exist is no error.
    fs::remove(target);
    fs::remove(dir / "link.bin");
    if (c.mode != 0) {
      // The old text is longer on purpose: three bytes written over it without truncating would
      // read back as "new content that is longer than the new".
      WriteFile(target, "old content that is longer than the new");
      // The mode is set explicitly because the umask applies at creation and would turn 0664 into
      // 0644.
      ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
      // Only root can give a file away; for other users this case runs on a file of their own with
      // mode 0600.
      if (c.owner != 0 && geteuid() == 0) {
        ASSERT_EQ(chown(target.c_str(), c.owner, c.owner), 0);
      }
      if (c.hardLink) fs::create_hard_link(target, dir / "link.bin");
    }
    ASSERT_EQ(WriteWholeFile(target, "new", c.kind), 0);
    EXPECT_EQ(ReadFile(target), "new");
    const struct stat st = Stat(target);
    EXPECT_EQ(st.st_mode & 07777, c.expectedMode);
    if (c.owner != 0 && geteuid() == 0) {
      EXPECT_EQ(st.st_uid, c.owner);
    }
    const std::vector<std::string> expected =
        c.hardLink ? std::vector<std::string>{"link.bin", "out.bin"}
                   : std::vector<std::string>{"out.bin"};
    // The second name shows the new text only if the same inode was written. Renaming a new file
    // over out.bin would leave link.bin with the old content.
    if (c.hardLink) {
      EXPECT_EQ(ReadFile(dir / "link.bin"), "new");
    }
    // The full listing also shows that no staging file stays behind.
    EXPECT_EQ(Names(dir.Path()), expected);
  }
  umask(mask);
}

TEST(OutputFile, ASymlinkKeepsPointingAtTheReplacedFileUnlessTheFileIsPrivate) {
  TempDir dir;
  WriteFile(dir / "real.txt", "old");
  // The link's target is relative, so it resolves from the link's folder and not from the working
  // directory.
  fs::create_symlink("real.txt", dir / "link.txt");
  ASSERT_EQ(WriteWholeFile(dir / "link.txt", "shared"), 0);
  EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(ReadFile(dir / "real.txt"), "shared");

  // A private write replaces the link itself, so real.txt must still hold the text of the shared
  // write before it.
  ASSERT_EQ(WriteWholeFile(dir / "link.txt", "private", OutputFile::Kind::Private), 0);
  EXPECT_FALSE(fs::is_symlink(dir / "link.txt"));
  EXPECT_EQ(ReadFile(dir / "link.txt"), "private");
  EXPECT_EQ(ReadFile(dir / "real.txt"), "shared");
}

TEST(OutputFile, DevicesFifosAndSocketsAreWrittenInPlace) {
  TempDir dir;
  const std::string bytes(200000, 'x');  // more than a pipe holds at once

  if (geteuid() == 0) {
    const fs::path device = dir / "null";  // the null device's numbers, in the test folder
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    EXPECT_EQ(WriteWholeFile(device, bytes), 0);
    EXPECT_TRUE(S_ISCHR(Stat(device).st_mode));
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"null"});
    fs::remove(device);
  }

  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Must come before the reader exists: with one, the open would succeed.
  EXPECT_EQ(WriteWholeFile(fifo, bytes), ENXIO);  // nobody reads: refused at once
  test::FifoReader reader(fifo);
  const int code = WriteWholeFile(fifo, bytes);
  const std::string received = reader.Take();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(received, bytes);
  EXPECT_TRUE(S_ISFIFO(Stat(fifo).st_mode));

  const fs::path socketPath = dir / "socket";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socketPath.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Listening starts before the thread does, so a connection made before accept runs waits in the
  // queue.
  ASSERT_EQ(listen(listener, 1), 0);
  std::string viaSocket;
  // The socket is drained on a second thread, as a writer may block once the socket's buffer is
  // full. The loop ends when the writer closes its side and read returns 0.
  std::thread server([&] {
    const int fd = accept(listener, nullptr, nullptr);
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) viaSocket.append(buffer, n);
    close(fd);
  });
  EXPECT_EQ(WriteWholeFile(socketPath, bytes), 0);
  // Joining first makes viaSocket complete and free of concurrent access when it is compared.
  server.join();
  close(listener);
  EXPECT_EQ(viaSocket, bytes);
  EXPECT_TRUE(S_ISSOCK(Stat(socketPath).st_mode));

  EXPECT_EQ(WriteWholeFile(dir.Path(), bytes), EISDIR);
}

TEST(OutputFile, AWritableFileInAReadOnlyFolderIsOverwrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempDir dir;
  const fs::path folder = dir / "readonly";
  fs::create_directory(folder);
  WriteFile(folder / "out.txt", "old");
  ASSERT_EQ(chown((folder / "out.txt").c_str(), kOtherUser, kOtherUser), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);  // root's folder: nobody may add names
  const int status = InChild([&] {
    // The group has to change first: once the user id is dropped, the process may no longer change
    // its group.
    if (setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) _exit(10);
    if (WriteWholeFile(folder / "out.txt", "new") != 0) _exit(11);
    // Overwriting out.txt needs write permission on the file alone, while a new name needs it on
    // the folder, hence EACCES.
    if (WriteWholeFile(folder / "other.txt", "new") != EACCES) _exit(12);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadFile(folder / "out.txt"), "new");
  EXPECT_EQ(Names(folder), std::vector<std::string>{"out.txt"});
}

TEST(OutputFile, AWriterKilledBeforeItFinishedLeavesNothingThatOutlivesTheNextWrite) {
  TempDir dir;
  const fs::path target = dir / "out.tif";
  WriteFile(target, "old");
  for (OutputFile::Staging staging : {OutputFile::Staging::Anonymous, OutputFile::Staging::Named}) {
    const int status = InChild([&] {
      OutputFile file;
      if (file.Open(target, OutputFile::Kind::Shared, staging) != 0) _exit(10);
      WriteAll(file.Fd(), std::string(1 << 20, 't'));
      // SIGKILL cannot be caught, so no destructor or cleanup runs and the uncommitted megabyte
      // stays wherever the staging put it.
      kill(getpid(), SIGKILL);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadFile(target), "old");
  }
  // Only the named staging leaves a hidden file; it is no one's once its writer is gone,
  // so the next write to the folder removes it (when it is older than a starting writer's).
  std::vector<std::string> names = Names(dir.Path());
  // out.tif and one leftover from the named round; the anonymous round adds no name. The hidden
  // one sorts first.
  ASSERT_EQ(names.size(), 2u);
  const fs::path leftover = dir / names[0];
  EXPECT_EQ(leftover.filename().string().rfind(".out.tif.~kv", 0), 0u) << leftover;
  // Leaves the access time alone and sets the modification time 60 seconds back.
  const timespec old[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 60, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, leftover.c_str(), old, 0), 0);

  OutputFile live;  // a writer still at work keeps its staged file
  ASSERT_EQ(live.Open(dir / "other.tif", OutputFile::Kind::Shared, OutputFile::Staging::Named), 0);
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / Names(dir.Path())[1]).c_str(), old, 0), 0);
  ASSERT_EQ(WriteWholeFile(target, "new", OutputFile::Kind::Shared), 0);
  OutputFile later;
  ASSERT_EQ(later.Open(dir / "third.tif", OutputFile::Kind::Shared, OutputFile::Staging::Named), 0);
  names = Names(dir.Path());
  // Both writers are still open, so their staged files are listed. The killed writer's file would
  // sort between them as .out.tif, so this count also shows that it is gone.
  ASSERT_EQ(names.size(), 3u);  // the live writer's, the later one's, out.tif
  EXPECT_EQ(names[0].rfind(".other.tif.~kv", 0), 0u);
  EXPECT_EQ(names[1].rfind(".third.tif.~kv", 0), 0u);
  EXPECT_EQ(ReadFile(target), "new");
}

TEST(OutputFile, AFailureLeavesTheTargetAsItWas) {
  TempDir dir;
  WriteFile(dir / "out.txt", "old");
  {
    // The inner scope destroys the file without a commit, so "half" must not reach the target.
    OutputFile file;
    ASSERT_EQ(file.Open(dir / "out.txt"), 0);
    WriteAll(file.Fd(), "half");
  }  // not committed
  EXPECT_EQ(ReadFile(dir / "out.txt"), "old");
  EXPECT_EQ(WriteWholeFile(dir / "no/such/out.txt", "x"), ENOENT);
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"out.txt"});
}

}  // namespace
}  // namespace kavrinprt
