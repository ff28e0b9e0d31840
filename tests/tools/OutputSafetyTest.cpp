// What orlimo-segment promises about the files it replaces: regular files only, an input's
// outputs all or none, one run's set at a time, nothing left behind by a stopped run, and
// every name checked before the run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "TempDir.h"
#include "TestImages.h"
#include "ToolProcess.h"

namespace fs = std::filesystem;

namespace {

std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

size_t CountWith(const std::set<std::string>& names, const std::string& part) {
    size_t n = 0;
    for (const std::string& name : names) n += name.find(part) != std::string::npos;
    return n;
}

// Short text that tells files apart in a failure message: their size and a hash.
std::string Digest(const std::string& path) {
    const std::string bytes = FileText(path);
    if (bytes.size() < 20) return bytes;  // the earlier files' words
    return std::to_string(bytes.size()) + " bytes, hash " +
           std::to_string(std::hash<std::string>()(bytes));
}

// A folder's files, or a file under "".
std::map<std::string, std::string> Contents(const std::string& path) {
    std::map<std::string, std::string> contents;
    if (!fs::is_directory(path)) {
        contents[""] = Digest(path);
        return contents;
    }
    for (const std::string& name : Names(path)) contents[name] = Digest(path + "/" + name);
    return contents;
}

class OutputSafety : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.Ok());
        ASSERT_TRUE(SavePicture(MakeRegionsImage(48, 40, 7), Input()));
    }
    std::string Input() const { return dir_ / "in.png"; }
    std::string Path(const std::string& name) const { return dir_ / name; }
    // The files of a run with -o out.png, --labels l.png and --levels-dir levels.
    std::vector<std::string> SetArgs(int threshold) const {
        return {"pyramid",      "-q",
                "-t",           std::to_string(threshold),
                "-o",           Path("out.png"),
                "--labels",     Path("l.png"),
                "--levels-dir", Path("levels"),
                Input()};
    }
    std::map<std::string, std::string> SetContents() const {
        std::map<std::string, std::string> set;
        for (const char* name : {"out.png", "l.png", "levels"})
            for (const auto& [file, bytes] : Contents(Path(name))) set[name + ("/" + file)] = bytes;
        return set;
    }
    void WriteEarlierSet() const {
        std::ofstream(Path("out.png")) << "earlier result";
        std::ofstream(Path("l.png")) << "earlier labels";
        fs::create_directory(Path("levels"));
        std::ofstream(Path("levels/level-000.png")) << "earlier level";
    }
    std::map<std::string, std::string> EarlierSet() const {
        return {{"out.png/", "earlier result"},
                {"l.png/", "earlier labels"},
                {"levels/level-000.png", "earlier level"}};
    }

    TempDir dir_;
};

// A file locked as orlimo-segment locks .NAME.orlimo-lock, which holds a run that writes
// NAME just before it puts its files in place.
class HeldLock {
public:
    explicit HeldLock(const std::string& path)
        : fd_(open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644)) {
        if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~HeldLock() { Release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool Ok() const { return fd_ >= 0; }
    void Release() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Waits until dir holds count names with part in them; false if the child ended first.
bool AwaitNames(const std::string& dir, const std::string& part, size_t count, pid_t child) {
    for (;;) {
        if (CountWith(Names(dir), part) >= count) return true;
        siginfo_t ended{};
        if (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            ended.si_pid != 0)
            return false;
        usleep(2000);
    }
}

TEST_F(OutputSafety, OutputsInTheWayAreRefusedBeforeTheRun) {
    WriteEarlierSet();
    fs::create_directory(Path("folder.png"));
    fs::create_symlink("/dev/null", Path("null.png"));
    fs::create_symlink(Path("nowhere.png"), Path("dangling.png"));
    fs::create_symlink(Path("levels"), Path("levels-link"));
    fs::create_directory(Path("outdir"));
    fs::create_symlink("/dev/null", Path("outdir/in.png"));
    ASSERT_EQ(mkfifo(Path("fifo.png").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(Path("fifo-levels").c_str(), 0600), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = Path("socket.png");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(sock);
    // A device node of our own where the system lets us make one (/dev/null's numbers).
    const bool device = mknod(Path("device.png").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    std::ofstream(Path("plain")) << "not a folder";

    const struct {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--labels", Path("folder.png")},
         "cannot write " + Path("folder.png") + ": it is a folder, not a regular file"},
        {{"-o", Path("null.png")},
         "cannot write " + Path("null.png") + ": it is a symbolic link, not a regular file"},
        {{"--labels", Path("dangling.png")},
         "cannot write " + Path("dangling.png") + ": it is a symbolic link, not a regular file"},
        {{"-o", Path("outdir")},
         "cannot write " + Path("outdir/in.png") + ": it is a symbolic link, not a regular file"},
        {{"-o", Path("fifo.png")},
         "cannot write " + Path("fifo.png") + ": it is a pipe (FIFO), not a regular file"},
        {{"--labels", Path("socket.png")},
         "cannot write " + Path("socket.png") + ": it is a socket, not a regular file"},
        {{"--levels-dir", Path("levels-link")},
         "cannot replace the folder " + Path("levels-link") +
             ": it is a symbolic link, not a folder"},
        {{"--levels-dir", Path("fifo-levels")},
         "cannot replace the folder " + Path("fifo-levels") +
             ": it is a pipe (FIFO), not a folder"},
        {{"--levels-dir", Path("plain")},
         "cannot replace the folder " + Path("plain") + ": it is a regular file, not a folder"},
        {{"-o", Path("device.png")},
         device ? "cannot write " + Path("device.png") + ": it is a device, not a regular file"
                : ""},
    };
    for (const auto& c : cases) {
        if (c.line.empty()) continue;
        SCOPED_TRACE(c.line);
        // The other outputs of the set are fine and earlier versions of them exist.
        std::vector<std::string> args = {"pyramid", Input()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        for (const char* option : {"-o", "--labels", "--levels-dir"}) {
            if (std::find(args.begin(), args.end(), option) != args.end()) continue;
            args.push_back(option);
            args.push_back(Path(option == std::string("-o")         ? "out.png"
                                : option == std::string("--labels") ? "l.png"
                                                                    : "levels"));
        }
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");  // no engine line: nothing ran
        EXPECT_EQ(run.err, "orlimo-segment: " + c.line + "\n");
        EXPECT_EQ(SetContents(), EarlierSet());
    }
    EXPECT_TRUE(fs::is_symlink(Path("null.png")));
    EXPECT_TRUE(fs::is_symlink(Path("outdir/in.png")));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(Path("fifo.png"))));
    EXPECT_TRUE(!device || fs::is_character_file(fs::symlink_status(Path("device.png"))));
    EXPECT_EQ(CountWith(Names(dir_.Path()), "orlimo-"), 0u);
}

TEST_F(OutputSafety, NewFilesTakeTheUmaskAndReplacedFilesKeepTheirMode) {
    const mode_t saved = umask(022);
    std::ofstream(Path("kept.png")) << "earlier";
    ASSERT_EQ(chmod(Path("kept.png").c_str(), 0600), 0);
    std::ofstream(Path("shared.png")) << "earlier";
    ASSERT_EQ(chmod(Path("shared.png").c_str(), 0666), 0);
    const struct {
        const char* name;
        mode_t mode;
    } cases[] = {{"new.png", 0644}, {"kept.png", 0600}, {"shared.png", 0666}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* option : {"-o", "--labels"}) {
            const ToolRun run = RunTool({"pyramid", "-q", option, Path(c.name), Input()});
            ASSERT_EQ(run.status, 0) << run.err;
            struct stat info;
            ASSERT_EQ(lstat(Path(c.name).c_str(), &info), 0);
            EXPECT_TRUE(S_ISREG(info.st_mode));
            EXPECT_EQ(info.st_mode & 07777, c.mode) << option;
            EXPECT_NE(FileText(Path(c.name)), "earlier");
        }
    }
    umask(saved);
}

// The label map's name becomes a folder while the run waits to put its files in place
// (the lock on the levels folder is held meanwhile): the image and the levels, put in place
// first, are put back.
TEST_F(OutputSafety, AnOutputThatFailsLastPutsTheEarlierSetBack) {
    WriteEarlierSet();
    ToolRun run;
    {
        HeldLock lock(Path(".levels.orlimo-lock"));
        ASSERT_TRUE(lock.Ok());
        ToolProcess tool(SetArgs(30));
        ASSERT_TRUE(AwaitNames(dir_.Path(), ".orlimo-tmp-", 3, tool.Pid()));
        ASSERT_TRUE(fs::remove(Path("l.png")));
        ASSERT_TRUE(fs::create_directory(Path("l.png")));
        std::ofstream(Path("l.png/mine")) << "mine";
        lock.Release();
        run = tool.Wait();
    }
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "orlimo-segment: " + Input() + ": cannot write " + Path("l.png") +
                           ": it is a folder, not a regular file\n");
    std::map<std::string, std::string> expected = EarlierSet();
    expected.erase("l.png/");
    expected["l.png/mine"] = "mine";
    EXPECT_EQ(SetContents(), expected);
    EXPECT_EQ(Names(dir_.Path()), (std::set<std::string>{"in.png", "out.png", "l.png", "levels"}));
}

// Names up to the folder's limit are written (their temporaries are shortened to fit); a
// longer one is refused before anything is segmented.
TEST_F(OutputSafety, NamesUpToTheLimitAreWrittenAndLongerOnesRefusedFirst) {
    const size_t limit = static_cast<size_t>(pathconf(dir_.Path().c_str(), _PC_NAME_MAX));
    ASSERT_GE(limit, 255u);
    auto name = [](size_t length, const char* extension) {
        return std::string(length - std::strlen(extension), 'n') + extension;
    };
    for (const size_t length : {limit - 12, limit - 1, limit}) {
        SCOPED_TRACE(length);
        const ToolRun run =
            RunTool({"pyramid", "-q", "-o", Path(name(length, ".png")), "--labels",
                     Path(name(length, ".tif")), "--levels-dir", Path(name(length, "")), Input()});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(fs::is_regular_file(Path(name(length, ".png"))));
        EXPECT_TRUE(fs::is_regular_file(Path(name(length, ".tif"))));
        EXPECT_TRUE(fs::exists(Path(name(length, "") + "/level-000.png")));
        EXPECT_EQ(CountWith(Names(dir_.Path()), "orlimo-"), 0u);
    }
    // The default output name adds "-pyramid.png" to the input's.
    const std::string longInput = Path(name(limit - 4, ".png"));
    fs::copy_file(Input(), longInput);
    const std::string tooLong = Path(name(limit + 1, ".png"));
    const struct {
        std::vector<std::string> args;
        std::string named;
    } cases[] = {
        {{"-o", tooLong}, tooLong},
        {{"--labels", tooLong}, tooLong},
        {{"--levels-dir", Path(name(limit + 1, ""))}, Path(name(limit + 1, ""))},
        {{}, Path(std::string(limit - 8, 'n') + "-pyramid.png")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named.size());
        std::vector<std::string> args = {"pyramid", c.args.empty() ? longInput : Input()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");  // no engine line: nothing ran
        EXPECT_EQ(run.err, "orlimo-segment: cannot write " + c.named + ": File name too long\n");
    }
}

TEST_F(OutputSafety, AFailedLevelIsNamedOnceAsAsked) {
    // Files may not grow past 300 bytes: the first level image fails to be written.
    ToolLimits limits;
    limits.fileSize = 300;
    const ToolRun run =
        ToolProcess({"pyramid", "-q", "--levels-dir", Path("levels"), Input()}, limits).Wait();
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "orlimo-segment: " + Input() + ": cannot write " +
                           Path("levels/level-000.png") + ": File too large\n");
    EXPECT_EQ(Names(dir_.Path()), std::set<std::string>{"in.png"});
}

// Two runs with different thresholds write the same three outputs many times over; each
// time the files are one run's whole set.
TEST_F(OutputSafety, RunsWritingTheSameOutputsLeaveOneRunsWholeSet) {
    std::map<std::string, std::string> sets[2];
    const int thresholds[2] = {10, 40};
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(RunTool(SetArgs(thresholds[k])).status, 0);
        sets[k] = SetContents();
    }
    ASSERT_NE(sets[0], sets[1]);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        ToolProcess first(SetArgs(thresholds[round % 2]));
        ToolProcess second(SetArgs(thresholds[1 - round % 2]));
        const ToolRun a = first.Wait(), b = second.Wait();
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        const std::map<std::string, std::string> now = SetContents();
        ASSERT_TRUE(now == sets[0] || now == sets[1]);
    }
    EXPECT_EQ(Names(dir_.Path()), (std::set<std::string>{"in.png", "out.png", "l.png", "levels"}));
}

// A run stopped by SIGINT or SIGTERM while its files wait to be put in place removes its
// temporaries and ends by the signal; one stopped by SIGKILL leaves them, named with its
// process, and the next run that writes there removes them.
TEST_F(OutputSafety, StoppedRunsLeaveNoTemporaries) {
    WriteEarlierSet();
    std::set<std::string> earlier = Names(dir_.Path());
    for (const int sig : {SIGINT, SIGTERM, SIGKILL}) {
        SCOPED_TRACE(sig);
        std::string killed;
        {
            const HeldLock lock(Path(".levels.orlimo-lock"));
            ASSERT_TRUE(lock.Ok());
            ToolProcess run(SetArgs(30));
            // The levels folder, the image and the label map, staged.
            ASSERT_TRUE(AwaitNames(dir_.Path(), ".orlimo-tmp-", 3, run.Pid()));
            killed = ".orlimo-tmp-" + std::to_string(run.Pid()) + "-";
            ASSERT_EQ(kill(run.Pid(), sig), 0);
            const ToolRun stopped = run.Wait();
            EXPECT_EQ(stopped.status, 128 + sig);
            EXPECT_EQ(stopped.err, "");
        }
        const std::set<std::string> left = Names(dir_.Path());
        EXPECT_EQ(CountWith(left, killed), sig == SIGKILL ? 3u : 0u);
        EXPECT_EQ(SetContents(), EarlierSet());
        if (sig != SIGKILL) {
            std::set<std::string> expected = earlier;
            expected.insert(".levels.orlimo-lock");  // the test's own
            EXPECT_EQ(left, expected);
        }
    }
    const ToolRun next = RunTool(SetArgs(30));
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(Names(dir_.Path()), earlier);  // lock files and leftovers gone
    EXPECT_NE(SetContents(), EarlierSet());
}

// A signal while the engine works cancels the run: the program ends by the signal, with
// nothing written, no temporaries and the earlier files as they were.
TEST_F(OutputSafety, SignalDuringTheEngineRunCancelsIt) {
    const std::string big = Path("big.png");
    ASSERT_TRUE(SavePicture(MakeRegionsImage(2400, 1800, 5), big));
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        WriteEarlierSet();
        std::vector<std::string> args = SetArgs(20);
        args.back() = big;
        ToolProcess run(args);
        // Decoding takes a moment; the run is then in the engine, or about to be.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_EQ(kill(run.Pid(), sig), 0);
        const ToolRun stopped = run.Wait();
        EXPECT_EQ(stopped.status, 128 + sig);
        EXPECT_EQ(stopped.err, "");
        EXPECT_EQ(SetContents(), EarlierSet());
        std::set<std::string> expected = {"in.png", "big.png", "out.png", "l.png", "levels"};
        EXPECT_EQ(Names(dir_.Path()), expected);
    }
}

}  // namespace
