// Atomic replacement: a failed write leaves the earlier file as it was and no temporary file
// behind. Failures come from a file-size limit (which holds for root too), set and lifted
// in this process: a forked child could not use libvips, whose threads stay in the parent.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>

#include "FixtureFiles.h"
#include "ImageFiles.h"
#include "StagedFile.h"
#include "StagedNames.h"
#include "TemporaryRegistry.h"

namespace {

// Lists hidden names as well, so a leftover temporary, whose name begins with a dot, makes a
// comparison fail.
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
    // The default action of SIGXFSZ would end the process; with the signal ignored the failure
    // comes back as an error.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG
    // Only the soft limit is lowered. An unprivileged process could not raise a lowered hard limit
    // again, and the limit would then hold for the rest of the run.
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
    // 300 x 200 needs far more bytes than 20 x 10, so the second save runs into a limit set just
    // above the size of the first file.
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
        // File too large is the system's text for EFBIG, so the message shows that the write
        // failed for the intended reason and not another.
        EXPECT_EQ(error, "cannot write " + (dir / name) + ": File too large");
        EXPECT_EQ(ReadFile(dir / name), before);
        // A first write that fails leaves nothing at all.
        const std::string fresh = dir / (std::string("new-") + name);
        // No earlier file exists under this name, so 100 bytes is a limit that the new image must
        // break. The body's result is not looked at; the missing file is the check.
        WithFileSizeLimit(100,
                          [&] { return !SaveRgbImage(fresh, later.rgb.data(), 300, 200).empty(); });
        EXPECT_FALSE(std::filesystem::exists(fresh));
    }
    // Exactly the four finished files: neither a new- file nor a temporary may remain.
    std::set<std::string> expected = {"r.png", "r.bmp", "r.tif", "r.ppm"};
    EXPECT_EQ(Names(dir.Path()), expected);
}

TEST(StagedFile, ReplacesAndKeepsTheModeOfAnExistingFile) {
    ScratchDir dir;
    ASSERT_TRUE(WriteFile(dir / "f", "old"));
    // 0640 is neither the 0600 that mkstemp gives nor the usual 0644, so it can only have been
    // carried over from the earlier file. chmod sets it whatever the umask is.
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
        // The inner block ends the object's life without a commit, and its destructor has to
        // remove the temporary.
        StagedFile file(dir / "x.png");
        ASSERT_EQ(file.Error(), "");
        ASSERT_EQ(file.Write("partial"), "");
        EXPECT_TRUE(std::filesystem::exists(file.TempPath()));
    }
    EXPECT_TRUE(Names(dir.Path()).empty());
}

// Goes through three lives of a staged folder on the same parent: dropped, committed over an
// earlier folder, and committed where none was. Listing the parent after the first two shows that
// no staging folder is left beside the target.
TEST(StagedFolder, ReplacesTheWholeFolderOnlyOnCommit) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "levels");
    for (const char* name : {"level-000.png", "level-001.png", "level-002.png"})
        ASSERT_TRUE(WriteFile(dir / (std::string("levels/") + name), "old"));
    {
        // The trailing slash must not change the target or put the temporary folder inside it; the
        // next block names the same folder without one.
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
    // The folder is replaced, not merged: level-001 and level-002 of the earlier run are gone.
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

TEST(StagedFile, ReplacesRegularFilesOnlyAndNeverWritesThroughALink) {
    ScratchDir dir;
    // Fixes the umask so that the mode of a new file can be foretold: 0666 without 022 is 0644. It
    // is a setting of the whole process and is put back below.
    const mode_t saved = umask(022);
    ASSERT_TRUE(WriteFile(dir / "shared", "theirs"));
    // Anyone may write to the link's target, so the refusal cannot come from its permissions.
    ASSERT_EQ(chmod((dir / "shared").c_str(), 0666), 0);
    std::filesystem::create_symlink(dir / "shared", dir / "link");
    std::filesystem::create_directory(dir / "folder");
    // Opening a FIFO for writing blocks while it has no reader, so the kind of file has to be
    // found out without such an open.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const struct {
        const char* name;
        const char* error;
    } cases[] = {
        {"link", ": it is a symbolic link, not a regular file"},
        {"folder", ": it is a folder, not a regular file"},
        {"fifo", ": it is a pipe (FIFO), not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WriteFileAtomically(dir / c.name, "new"),
                  "cannot write " + (dir / c.name) + c.error);
    }
    // The link is still a link and its target is unchanged, so the refused write neither replaced
    // the one nor went through to the other.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
    EXPECT_EQ(ReadFile(dir / "shared"), "theirs");
    // A new file's mode comes from the umask.
    ASSERT_EQ(WriteFileAtomically(dir / "new", "new"), "");
    struct stat info;
    ASSERT_EQ(stat((dir / "new").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    umask(saved);
    EXPECT_EQ(Names(dir.Path()),
              (std::set<std::string>{"shared", "link", "folder", "fifo", "new"}));
}

// Three outputs replaced as a set; the last one cannot be, so the first two are put back.
TEST(StagedFile, ReplaceAllPutsTheEarlierFilesBackWhenOneFails) {
    ScratchDir dir;
    std::filesystem::create_directory(dir / "levels");
    ASSERT_TRUE(WriteFile(dir / "levels/level-000.png", "earlier level"));
    ASSERT_TRUE(WriteFile(dir / "image.png", "earlier image"));
    // The failing round comes first and the good one starts from what it put back, so the second
    // also shows that the restored files can be replaced as usual.
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails);
        // A folder stands where the third file should go. Writing and flushing its temporary still
        // succeed, and the obstacle is reported by ReplaceAll.
        if (fails) std::filesystem::create_directory(dir / "labels.png");
        StagedFolder levels(dir / "levels");
        ASSERT_TRUE(WriteFile(levels.TempPath() + "/level-000.png", "new level"));
        StagedFile image(dir / "image.png"), labels(dir / "labels.png");
        // The contents are written and flushed before the set is replaced, so that a write error
        // shows up while the targets are untouched.
        for (StagedFile* file : {&image, &labels}) {
            ASSERT_EQ(file->Write("new " + file->Target()), "");
            ASSERT_EQ(file->Flush(), "");
        }
        // The order matters to the test: levels and image come before labels, so both have to be
        // restored when labels fails.
        const std::string error = ReplaceAll({&levels, &image, &labels});
        if (fails) {
            EXPECT_EQ(error, "cannot write " + (dir / "labels.png") +
                                 ": it is a folder, not a regular file");
            EXPECT_EQ(ReadFile(dir / "levels/level-000.png"), "earlier level");
            EXPECT_EQ(ReadFile(dir / "image.png"), "earlier image");
            // Clears the way for the second round, in which labels.png becomes a new file.
            std::filesystem::remove(dir / "labels.png");
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(ReadFile(dir / "levels/level-000.png"), "new level");
            EXPECT_EQ(ReadFile(dir / "image.png"), "new " + (dir / "image.png"));
            EXPECT_EQ(ReadFile(dir / "labels.png"), "new " + (dir / "labels.png"));
        }
    }
    // Neither temporaries nor copies of the earlier files kept for putting back may remain.
    EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"levels", "image.png", "labels.png"}));
}

TEST(StagedNames, TemporariesOfAnyNameThatFitsFitAndNameTheirProcess) {
    const pid_t pid = 4194304;  // the largest PID Linux gives
    // 255 bytes is the usual limit for a file name. With this PID the dots, tag and random part
    // take 27, so a name longer than 228 cannot be kept whole.
    for (size_t length = 1; length <= 255; ++length) {
        const std::string name(length, 'a');
        std::string temporary = TemporaryPattern(name, pid, 255);
        EXPECT_LE(temporary.size(), 255u) << length;
        temporary.replace(temporary.size() - 6, 6, "Zq09xY");  // as mkstemp fills it
        // The owner must be read back from a shortened name too, so the cut may only touch the
        // part before the tag.
        EXPECT_EQ(TemporaryOwner(temporary), pid) << temporary;
        EXPECT_LE(LockName(name, 255).size(), 255u) << length;
    }
    // Long names cut to the same beginning stay apart.
    const std::string a(250, 'a'), b = std::string(249, 'a') + "b";
    // The names differ only in their 250th character, which a plain cut to 255 with the lock
    // suffix would lose; both files would then share one lock.
    EXPECT_NE(LockName(a, 255), LockName(b, 255));
    EXPECT_EQ(LockName("out.png", 255), ".out.png.orlimo-lock");
    EXPECT_EQ(TemporaryPattern("out.png", 42, 255), ".out.png.orlimo-tmp-42-XXXXXX");
}

TEST(StagedNames, OnlyExactTemporaryNamesHaveAnOwner) {
    // Owner 0 means that the name is not a temporary of ours. 2147483648 is one past the largest
    // 32-bit PID and must not wrap round to a negative number.
    const struct {
        const char* name;
        pid_t owner;
    } cases[] = {
        {".out.png.orlimo-tmp-1234-aB3xYz", 1234},
        {".levels.orlimo-tmp-7-000000", 7},
        {"out.png.orlimo-tmp-1234-aB3xYz", 0},    // not hidden
        {".orlimo-tmp-1234-aB3xYz", 0},           // no name before the tag
        {".out.png.orlimo-tmp-1234-aB3xY", 0},    // five random characters
        {".out.png.orlimo-tmp-1234-aB3xYz7", 0},  // seven
        {".out.png.orlimo-tmp-1234-aB3x.z", 0},
        {".out.png.orlimo-tmp--aB3xYz", 0},      // no PID
        {".out.png.orlimo-tmp-0123-aB3xYz", 0},  // a leading zero
        {".out.png.orlimo-tmp-12a4-aB3xYz", 0},
        {".out.png.orlimo-tmp-99999999999-aB3xYz", 0},
        {".out.png.orlimo-tmp-2147483648-aB3xYz", 0},
        {".out.png.tmp-1234-aB3xYz", 0},
        {".out.png.orlimo-lock", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(TemporaryOwner(c.name), c.owner) << c.name;
}

// A process that has ended, for names of a killed run.
pid_t EndedProcess() {
    const pid_t child = fork();
    // _exit leaves at once, without running the test program's exit handlers or flushing its
    // buffers a second time.
    if (child == 0) _exit(0);
    // Until it is waited for, an ended child remains as a zombie and its PID still counts as
    // existing.
    waitpid(child, nullptr, 0);
    return child;
}

TEST(StagedNames, OnlyTemporariesOfEndedProcessesAreRemoved) {
    ScratchDir dir;
    const std::string dead = std::to_string(EndedProcess());
    // The parent is a running process other than this one, so sparing only our own PID would not
    // be enough to pass.
    const std::string alive = std::to_string(getppid());
    // Only the first two are to go: exact names whose process has ended. The rest belong to
    // running processes or just miss the pattern, and must stay.
    const struct {
        std::string name;
        bool folder;
        bool removed;
    } cases[] = {
        {".out.png.orlimo-tmp-" + dead + "-aB3xYz", false, true},
        {".levels.orlimo-tmp-" + dead + "-Qw12er", true, true},
        {".out.png.orlimo-tmp-" + alive + "-aB3xYz", false, false},
        {".levels.orlimo-tmp-" + alive + "-Qw12er", true, false},
        {".out.png.orlimo-tmp-" + std::to_string(getpid()) + "-aB3xYz", false, false},
        {"out.png.orlimo-tmp-" + dead + "-aB3xYz", false, false},
        {".out.png.orlimo-tmp-" + dead + "-aB3xY", false, false},
        {".out.png.tmp-" + dead + "-aB3xYz", false, false},
        {".notes.orlimo-tmp-" + dead + "x-aB3xYz", false, false},
        {"photo.png", false, false},
    };
    for (const auto& c : cases) {
        if (c.folder) {
            std::filesystem::create_directory(dir / c.name);
            // A file inside makes the folder non-empty, so removing it takes a recursive removal.
            ASSERT_TRUE(WriteFile(dir / (c.name + "/level-000.png"), "x"));
        } else {
            ASSERT_TRUE(WriteFile(dir / c.name, "x"));
        }
    }
    // A link with a leftover's name is left: only files and folders are ours.
    const std::string link = ".x.png.orlimo-tmp-" + dead + "-aB3xYz";
    std::filesystem::create_symlink(dir / "photo.png", dir / link);
    RemoveStaleTemporaries(dir.Path());
    const std::set<std::string> left = Names(dir.Path());
    for (const auto& c : cases) EXPECT_EQ(left.count(c.name), c.removed ? 0u : 1u) << c.name;
    EXPECT_EQ(left.count(link), 1u);
}

// What a thread waiting for SIGINT does before the process ends, here in a child process:
// every temporary of the process goes, earlier files stay.
TEST(TemporaryRegistry, RemovesEveryTemporaryOfTheProcess) {
    ScratchDir dir;
    ASSERT_TRUE(WriteFile(dir / "image.png", "earlier"));
    // Empties the output buffers before the fork, so that the child does not inherit pending text
    // it could print again.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        StagedFile image(dir / "image.png");
        StagedFolder levels(dir / "levels");
        // A temporary inside a temporary folder: it may already be gone with its folder when its
        // own turn comes, and the clean-up has to cope with that.
        StagedFile level(levels.TempPath() + "/level-000.png");
        // A failed check in the child would not reach the parent's test, so success is passed on
        // as the exit code.
        const bool made = image.Error().empty() && levels.Error().empty() &&
                          level.Error().empty() && image.Write("new").empty();
        RemoveRegisteredTemporaries();
        _exit(made ? 0 : 1);  // the destructors do not run: the registry did the work
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code means something only after a normal exit; a child ended by a signal must fail
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // No levels folder appears, as nothing was committed, and image.png keeps its earlier contents
    // though a new version had been written to its temporary.
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"image.png"});
    EXPECT_EQ(ReadFile(dir / "image.png"), "earlier");
}

}  // namespace
