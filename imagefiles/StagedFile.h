// Files and folders written beside their target and put in its place only when complete, so
// that a failed write never destroys an earlier good file nor leaves a partial one.
#pragma once

#include <string>

// A temporary file in the target's folder. Destroying it without Commit removes it.
class StagedFile {
public:
    explicit StagedFile(std::string target);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Empty when the temporary file exists; otherwise why it could not be made.
    const std::string& Error() const { return error_; }
    // For writers that open files by name; they may truncate it.
    const std::string& TempPath() const { return temp_; }
    const std::string& Target() const { return target_; }

    // Appends bytes to the temporary file. Returns an error message, empty on success.
    std::string Write(const std::string& bytes);
    // Flushes the data to the disk and gives the file the permissions a new file gets.
    std::string Flush();
    // Renames the flushed file over the target. Returns an error message, empty on success.
    std::string Commit();

private:
    std::string target_;
    std::string temp_;
    std::string error_;
    int fd_ = -1;
    bool committed_ = false;
};

// A fresh folder beside the target folder; Commit puts it in the target's place as a whole
// and removes what the target held before. Destroying it without Commit removes it.
class StagedFolder {
public:
    explicit StagedFolder(std::string target);
    ~StagedFolder();
    StagedFolder(const StagedFolder&) = delete;
    StagedFolder& operator=(const StagedFolder&) = delete;

    const std::string& Error() const { return error_; }
    const std::string& TempPath() const { return temp_; }
    std::string Commit();

private:
    std::string target_;
    std::string temp_;
    std::string error_;
    bool committed_ = false;
};

// Writes bytes to path through a StagedFile. Returns an error message naming the path.
std::string WriteFileAtomically(const std::string& path, const std::string& bytes);
