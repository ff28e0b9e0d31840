/*
 * Runs the tool as a child process under optional resource limits and collects its exit status and
 * output. The constructor creates a private temporary directory and forks a child whose stdout and
 * stderr go to files there, so the parent has no pipes to drain while the tool runs. Wait reaps
 * the child and reads those files, and the destructor waits if nobody has, then removes the
 * directory. RunTool does the whole sequence in one call.
 */
#include "ToolProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

ToolProcess::ToolProcess(const std::vector<std::string>& args, const ToolLimits& limits,
                         const std::vector<std::string>& extraEnvironment) {
    std::string pattern = (std::filesystem::temp_directory_path() / "orlimo-run-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    streams_ = pattern;
    const std::string outPath = streams_ + "/stdout", errPath = streams_ + "/stderr";
    std::vector<char*> argv;
    std::string program = ORLIMO_SEGMENT_PATH;
    argv.push_back(program.data());
    // execve wants mutable char pointers, so argv points into these copies; they must not be
    // resized once the pointers are taken.
    std::vector<std::string> copies(args);
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> extra(extraEnvironment);
    std::vector<char*> envp;
    // Extra entries go first, so for a duplicated name a lookup that stops at the first match, as
    // getenv commonly does, finds the extra value.
    for (std::string& entry : extra) envp.push_back(entry.data());
    for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
    envp.push_back(nullptr);
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        // _exit skips the exit handlers and stream flushing inherited from the parent. 126 marks a
        // failed setup, 127 below a failed exec.
        if (out < 0 || err < 0 || in < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (limits.addressSpace > 0) {
            const rlimit limit{limits.addressSpace, limits.addressSpace};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (limits.fileSize > 0) {
            signal(SIGXFSZ, SIG_IGN);  // inherited through exec: writes fail with EFBIG
            const rlimit limit{limits.fileSize, limits.fileSize};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
}

ToolProcess::~ToolProcess() {
    // Reaping first ensures the child is no longer writing when its directory goes.
    if (pid_ > 0) Wait();
    std::error_code ignored;
    if (!streams_.empty()) std::filesystem::remove_all(streams_, ignored);
}

ToolRun ToolProcess::Wait() {
    ToolRun run;
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return run;
    // Marks the child as reaped, so a second Wait returns a default ToolRun and the destructor
    // does not wait again.
    pid_ = -1;
    // Death by signal maps to 128 plus its number, as shells do: SIGKILL (9) gives 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = FileText(streams_ + "/stdout");
    run.err = FileText(streams_ + "/stderr");
    return run;
}

ToolRun RunTool(const std::vector<std::string>& args, rlim_t addressSpace,
                const std::vector<std::string>& extraEnvironment) {
    ToolLimits limits;
    limits.addressSpace = addressSpace;
    // The temporary lives until the end of this statement; the result holds the output as text, so
    // it outlasts the directory.
    return ToolProcess(args, limits, extraEnvironment).Wait();
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A final newline adds no empty line, but inner blank lines are kept: "a\n\nb\n" gives "a", "",
// "b". Empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
