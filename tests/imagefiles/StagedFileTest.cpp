// Atomic replacement: a failed write leaves the earlier file as it was and no temporary file
// behind. Failures come from a file-size limit (which holds for root too), set and lifted
// in this process: a forked child could not use libvips, whose threads stay in the parent.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <set>

#include "FixtureFiles.h"
#include "ImageFiles.h"
#include "StagedFile.h"

namespace {

std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// Runs body while files may not grow past limit bytes; returns body's result.
bool WithFileSizeLimit(rlim_t limit, const std::function<bool()>& body) {
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG
    const rlimit cap{limit, saved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &cap);
    const bool result = body();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    return result;
}

TEST(StagedFile, FailedSaveKeepsTheEarlierFileAndLeavesNoTemporaryFile) {
    ASSERT_EQ(InitImageFiles(), "");
    ScratchDir dir;
    const Picture earlier = PatternPicture(20, 10);
    const Picture later = PatternPicture(300, 200);
    for (const char* name : {"r.png", "r.bmp", "r.tif", "r.ppm"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(SaveRgbImage(dir / name, earlier.rgb.data(), 20, 10), "");
        const std::string before = ReadFile(dir / name);
        std::string error;
        WithFileSizeLimit(before.size() + 100, [&] {
            error = SaveRgbImage(dir / name, later.rgb.data(), 300, 200);
            return error.empty();
        });
        EXPECT_EQ(error, "cannot write " + (dir / name) + ": File too large");
        EXPECT_EQ(ReadFile(dir / name), before);
        // A first write that fails leaves nothing at all.
        const std::string fresh = dir / (std::string("new-") + name);
        WithFileSizeLimit(100, [&] { return !SaveRgbImage(fresh, later.rgb.data(), 300, 200).empty(); });
        EXPECT_FALSE(std::filesystem::exists(fresh));
    }
    std::set<std::string> expected = {"r.png", "r.bmp", "r.tif", "r.ppm"};
    EXPECT_EQ(Names(dir.Path()), expected);
}

TEST(StagedFile, ReplacesAndKeepsTheModeOfAnExistingFile) {
    ScratchDir dir;
    ASSERT_TRUE(WriteFile(dir / "f", "old"));
    ASSERT_EQ(chmod((dir / "f").c_str(), 0640), 0);
    ASSERT_EQ(WriteFileAtomically(dir / "f", "new contents"), "");
    EXPECT_EQ(ReadFile(dir / "f"), "new contents");
    struct stat info;
    ASSERT_EQ(stat((dir / "f").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"f"});
}

TEST(StagedFile, UncommittedFileIsRemoved) {
    ScratchDir dir;
    {
        StagedFile file(dir / "x.png");
        ASSERT_EQ(file.Error(), "");
        ASSERT_EQ(file.Write("partial"), "");
        EXPECT_TRUE(std::filesystem::exists(file.TempPath()));
    }
    EXPECT_TRUE(Names(dir.Path()).empty());
}

TEST(StagedFolder, ReplacesTheWholeFolderOnlyOnCommit) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "levels");
    for (const char* name : {"level-000.png", "level-001.png", "level-002.png"})
        ASSERT_TRUE(WriteFile(dir / (std::string("levels/") + name), "old"));
    {
        StagedFolder folder(dir / "levels/");
        ASSERT_EQ(folder.Error(), "");
        ASSERT_TRUE(WriteFile(folder.TempPath() + "/level-000.png", "new"));
        // Dropped without Commit: the earlier run's folder stays whole.
    }
    EXPECT_EQ(Names(dir / "levels").size(), 3u);
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"levels"});
    {
        StagedFolder folder(dir / "levels");
        ASSERT_TRUE(WriteFile(folder.TempPath() + "/level-000.png", "new"));
        ASSERT_EQ(folder.Commit(), "");
    }
    EXPECT_EQ(Names(dir / "levels"), std::set<std::string>{"level-000.png"});
    EXPECT_EQ(ReadFile(dir / "levels/level-000.png"), "new");
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"levels"});
    {
        StagedFolder folder(dir / "fresh");  // no earlier folder
        ASSERT_TRUE(WriteFile(folder.TempPath() + "/level-000.png", "x"));
        ASSERT_EQ(folder.Commit(), "");
    }
    EXPECT_EQ(ReadFile(dir / "fresh/level-000.png"), "x");
}

}  // namespace
