// What a request learns of its files stands for the rest of that request only: later
// changes are seen by the next request, by a nested one and once the scope has ended, and
// the check after a cache read always stats afresh.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "errors/FileIdentity.h"
#include "support/CupsServer.h"

namespace kavrinprt {
namespace {

namespace fs = std::filesystem;

off_t SizeInRequest(const fs::path& p) {
  struct stat st {};
  return StatInRequest(p.string(), st) == 0 ? st.st_size : -1;
}

TEST(RequestFiles, AFileIsStatedOncePerRequest) {
  test::TempDir dir("kvrequestfiles");
  const fs::path file = dir.Path() / "a.tif";
  test::WriteFile(file, "12345");
  EXPECT_EQ(RequestFiles::Current(), nullptr);
  {
    RequestFiles request;
    EXPECT_EQ(RequestFiles::Current(), &request);
    EXPECT_EQ(SizeInRequest(file), 5);
    const std::optional<FileIdentity> first = IdentityInRequest(file.string());
    ASSERT_TRUE(first);
    test::WriteFile(file, "1234567");
    // The request keeps what it saw; a cache's check after reading sees the change.
    EXPECT_EQ(SizeInRequest(file), 5);
    EXPECT_TRUE(IdentityInRequest(file.string()) == first);
    EXPECT_FALSE(IdentityOf(file.string()) == first);
    {
      RequestFiles nested;  // starts afresh and ends with itself
      EXPECT_EQ(SizeInRequest(file), 7);
    }
    EXPECT_EQ(RequestFiles::Current(), &request);
    EXPECT_EQ(SizeInRequest(file), 5);
    // A file the component wrote itself is looked at again.
    request.Forget(file.string());
    EXPECT_EQ(SizeInRequest(file), 7);
    fs::remove(file);
    EXPECT_EQ(SizeInRequest(file), 7);
    request.End();
    EXPECT_EQ(RequestFiles::Current(), nullptr);
    EXPECT_EQ(SizeInRequest(file), -1);
  }
  EXPECT_EQ(RequestFiles::Current(), nullptr);
}

TEST(RequestFiles, ALinkStatStandsForAStatOnlyWhenThePathIsNoLink) {
  test::TempDir dir("kvrequestfiles");
  const fs::path file = dir.Path() / "file", link = dir.Path() / "link";
  test::WriteFile(file, "123");
  fs::create_symlink(file, link);
  RequestFiles request;
  for (const fs::path& p : {file, link}) {
    struct stat st {};
    ASSERT_EQ(lstat(p.c_str(), &st), 0);
    request.KnowLinkStat(p.string(), st);
  }
  struct stat st {};
  EXPECT_EQ(request.KnownStat(file.string(), true, st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(request.KnownStat(link.string(), false, st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // The link's target is not known until it is stated.
  EXPECT_EQ(request.KnownStat(link.string(), true, st), -1);
  EXPECT_EQ(request.Stat(link.string(), true, st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 3);
  // A failed stat is known as its errno.
  const std::string missing = (dir.Path() / "missing").string();
  EXPECT_EQ(request.Stat(missing, true, st), ENOENT);
  test::WriteFile(missing, "");
  EXPECT_EQ(request.KnownStat(missing, true, st), ENOENT);
}

}  // namespace
}  // namespace kavrinprt
