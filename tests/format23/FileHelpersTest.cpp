#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "TestSupport.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "format23/FSRoutines.h"
#include "support/ScopedEnv.h"

namespace kavrinprt {
namespace {

using test::RunUnprivileged;
using test::ScopedEnv;
using test::TempDir;

// The temporary area of the test: TMPDIR at `dir`, and no runtime folder of the user's (the
// private folder would live there instead), for the test's lifetime.
struct TempArea {
  explicit TempArea(const std::filesystem::path& dir)
      : tmp("TMPDIR", dir.string()), runtime("XDG_RUNTIME_DIR", nullptr) {}
  ScopedEnv tmp, runtime;
};

std::string OwnTempName() {
  return "/kavrinprt-" + std::to_string(getuid());
}

TEST(JoinPath, AddsOneSeparator) {
  struct {
    std::u16string folder, name, joined;
  } cases[] = {
      {u"/t", u"a.tif", u"/t/a.tif"},
      {u"/t/", u"a.tif", u"/t/a.tif"},
      {u"C:\\T\\", u"a.tif", u"C:\\T\\a.tif"},
      {u"C:/T/", u"a.tif", u"C:/T/a.tif"},
      {u"", u"a.tif", u"/a.tif"},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << ToUtf8(c.folder);
}

TEST(CheckFile, MissingUnreadableAndReadable) {
  TempDir dir;
  dir.Write("open.txt", "x", 0644);
  dir.Write("closed.txt", "x", 0000);
  mkdir(dir.File("folder").c_str(), 0755);
  // Run as an unprivileged user: root may read anything.
  EXPECT_EQ(RunUnprivileged([&] { return CheckFile(test::File16(dir, "missing.txt")); }), 0);
  EXPECT_EQ(RunUnprivileged([&] { return CheckFile(test::File16(dir, "closed.txt")); }),
            kItemExists);
  EXPECT_EQ(RunUnprivileged([&] { return CheckFile(test::File16(dir, "open.txt")); }),
            kItemExists | kItemReadable);
  EXPECT_EQ(CheckFile(test::File16(dir, "folder")), 0);
}

TEST(CheckFolder, AnUnreadableSubfolderClearsTheReadableBit) {
  TempDir dir;
  std::string tree = dir.File("tree");
  std::filesystem::create_directories(tree + "/a/b");
  dir.Write("tree/a/b/f.txt", "x");
  std::filesystem::create_directory_symlink("/proc", tree + "/link");  // not followed
  EXPECT_EQ(RunUnprivileged([&] { return CheckFolder(test::File16(dir, "tree")); }),
            kItemExists | kItemReadable);
  chmod((tree + "/a/b").c_str(), 0000);
  EXPECT_EQ(RunUnprivileged([&] { return CheckFolder(test::File16(dir, "tree")); }), kItemExists);
  EXPECT_EQ(CheckFolder(test::File16(dir, "absent")), 0);
  EXPECT_EQ(CheckFolder(test::File16(dir, "tree/a/b/f.txt")), 0);
}

TEST(TempFolder, IsPrivateAndRefusesAForeignOrLinkedFolder) {
  TempDir dir;
  TempArea area(dir.Path());
  std::string own = dir.Path().string() + OwnTempName();
  mkdir(own.c_str(), 0777);
  chmod(own.c_str(), 0777);
  EXPECT_EQ(TempFolder(), FromUtf8(own));
  struct stat st;
  ASSERT_EQ(lstat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700);  // a loose mode is tightened

  rmdir(own.c_str());
  mkdir(dir.File("elsewhere").c_str(), 0700);
  symlink(dir.File("elsewhere").c_str(), own.c_str());
  SCOPED_TRACE("a symlink as the temporary folder");
  EXPECT_EQ(test::FailureOf([] { TempFolder(); }).Number(), kPathFileAccessError);
  unlink(own.c_str());
  if (geteuid() == 0) {
    mkdir(own.c_str(), 0700);
    ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
    EXPECT_THROW(TempFolder(), KavrinError);
  }
}

// The user's runtime folder holds the private folder where the system made one, so that
// nobody can take the name first in a shared /tmp; one that is not the user's own closed
// folder is passed over.
TEST(TempFolder, LivesInTheRuntimeFolderWhereThereIsOne) {
  TempDir dir;
  TempArea area(dir.Path());
  const std::string runtime = dir.File("run");
  mkdir(runtime.c_str(), 0700);
  const ScopedEnv runtimeFolder("XDG_RUNTIME_DIR", runtime);
  mkdir((dir.Path().string() + OwnTempName()).c_str(), 0700);
  if (geteuid() == 0) {  // taken by another user: refused there, but not used here
    ASSERT_EQ(chown((dir.Path().string() + OwnTempName()).c_str(), 65534, 65534), 0);
  }
  EXPECT_EQ(TempFolder(), FromUtf8(runtime + "/kavrinprt"));
  struct stat st;
  ASSERT_EQ(lstat((runtime + "/kavrinprt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700);
  chmod(runtime.c_str(), 0755);  // open to others: not a runtime folder of the user's alone
  rmdir((dir.Path().string() + OwnTempName()).c_str());
  EXPECT_EQ(TempFolder(), FromUtf8(dir.Path().string() + OwnTempName()));
}

TEST(TempFilePath, KeepsAFreePlainNameAndGeneratesOtherwise) {
  TempDir dir;
  TempArea area(dir.Path());
  std::u16string folder = TempFolder();
  EXPECT_EQ(TempFilePath(u"input.xml"), folder + u"/input.xml");
  dir.Write(ToUtf8(folder.substr(test::File16(dir).size() + 1)) + "/taken.xml", "x");
  for (std::u16string_view name : {u"a:b.xml", u"taken.xml", u"", u"x/y", u"..", u"a*b", u"q?"}) {
    std::u16string path = TempFilePath(name);
    EXPECT_EQ(path.rfind(folder + u"/", 0), 0u) << ToUtf8(name);
    std::u16string file = path.substr(folder.size() + 1);
    EXPECT_NE(file, name);
    EXPECT_EQ(file.find_first_of(u"/:*?"), std::u16string::npos);
    struct stat st {};
    ASSERT_EQ(stat(ToUtf8(path).c_str(), &st), 0) << "the name is taken by an empty file";
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 0);
  }
}

TEST(DeleteFileIfExists, DeletesReadOnlyFilesAndIgnoresMissingOnes) {
  TempDir dir;
  dir.Write("ro.txt", "x", 0444);
  EXPECT_NO_THROW(DeleteFileIfExists(test::File16(dir, "ro.txt")));
  EXPECT_NE(access(dir.File("ro.txt").c_str(), F_OK), 0);
  EXPECT_NO_THROW(DeleteFileIfExists(test::File16(dir, "ro.txt")));
  mkdir(dir.File("sub").c_str(), 0755);
  EXPECT_NO_THROW(DeleteFileIfExists(test::File16(dir, "sub")));
  EXPECT_EQ(access(dir.File("sub").c_str(), F_OK), 0);
  // A file in a folder the user may not change: the deletion fails with the step text.
  dir.Write("sub/f.txt", "x");
  chmod(dir.File("sub").c_str(), 0555);
  int r = RunUnprivileged([&] {
    try {
      DeleteFileIfExists(test::File16(dir, "sub/f.txt"));
      return 1;
    } catch (const KavrinError& e) {
      return e.Number() == kPermissionDenied && e.Description().rfind(u"Удаление : ", 0) == 0 ? 0
                                                                                              : 2;
    }
  });
  EXPECT_EQ(r, 0);
}

TEST(WritePrivateFile, CreatesOwnerOnlyFilesAndReplacesSymlinksNotTargets) {
  TempDir dir;
  std::string victim = dir.Write("victim.txt", "keep", 0644);
  symlink(victim.c_str(), dir.File("copy.xml").c_str());
  WritePrivateFile(test::File16(dir, "copy.xml"), "new content");
  EXPECT_EQ(test::ReadFile(victim), "keep");
  EXPECT_EQ(test::ReadFile(dir.File("copy.xml")), "new content");
  struct stat st;
  ASSERT_EQ(lstat(dir.File("copy.xml").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST(WritePrivateFile, FailureRaisesAFileErrorAndLeavesNothing) {
  TempDir dir;
  const KavrinError e =
      test::FailureOf([&] { WritePrivateFile(test::File16(dir, "no/such/folder/x.xml"), "data"); });
  EXPECT_EQ(e.Number(), kPathNotFound);
  EXPECT_NE(e.Description().find(u"no/such/folder/x.xml"), std::u16string::npos);
  // A target that cannot be replaced (a folder): the temporary file is removed again.
  mkdir(dir.File("target").c_str(), 0755);
  EXPECT_THROW(WritePrivateFile(test::File16(dir, "target"), "data"), KavrinError);
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.Path())) (void)e, ++entries;
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace kavrinprt
