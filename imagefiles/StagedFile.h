// Files and folders written beside their target and put in its place only when complete, so
// that a failed write never destroys an earlier good file nor leaves a partial one.
// Temporaries are named .NAME.orlimo-tmp-PID-XXXXXX (StagedNames.h) and registered
// (TemporaryRegistry.h) until they are put in place or removed.
#pragma once

#include <string>
#include <vector>

// How Replace put a file or folder in place.
enum class Placement {
    None,       // not (yet): the new one is at the temporary name
    Exchanged,  // the earlier one is at the temporary name
    New,        // there was no earlier one
    Over,       // the earlier one is gone (no exchange on this file system)
};

// What files and folders share: a set of them is put in place all or none (ReplaceAll).
class StagedOutput {
public:
    virtual ~StagedOutput() = default;
    // Puts the new file or folder in the target's place, the earlier one kept under the
    // temporary name until Finish so that Undo can put it back (where the file system can
    // exchange two names; where it cannot, an earlier one is replaced at once and Undo
    // keeps the new one). Returns an error message, empty on success.
    virtual std::string Replace() = 0;
    virtual void Undo() = 0;
    // Removes the earlier one.
    virtual void Finish() = 0;
};

// Replaces every output, or none: when one fails, those already in place are put back.
// Returns the first error, empty on success.
std::string ReplaceAll(const std::vector<StagedOutput*>& outputs);

// A temporary file in the target's folder. Destroying it without Commit (or Replace) removes
// it; destroying it after Replace without Finish or Undo keeps the new file and removes the
// earlier one. Only a regular file, or nothing, is replaced.
class StagedFile : public StagedOutput {
public:
    // shown is the name that messages give, the target's by default.
    explicit StagedFile(std::string target, std::string shown = {});
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Empty when the temporary file exists; otherwise why it could not be made.
    const std::string& Error() const { return error_; }
    // The temporary file, open for writing at its start, for writers that take a descriptor
    // (a copy of it: the file is closed here). -1 when it could not be made.
    int Descriptor() const { return fd_; }
    // Where the file is until it is put in place.
    const std::string& TempPath() const { return temp_; }
    const std::string& Target() const { return target_; }
    const std::string& Shown() const { return shown_; }

    // Appends bytes to the temporary file. Returns an error message, empty on success.
    std::string Write(const std::string& bytes);
    // Flushes the data to the disk and gives the file the mode of the regular file it
    // replaces, or the mode a new file gets.
    std::string Flush();
    // For the flushed file.
    std::string Replace() override;
    void Undo() override;
    void Finish() override;
    // Replace, then Finish.
    std::string Commit();

private:
    std::string target_;
    std::string shown_;
    std::string temp_;
    std::string error_;
    int fd_ = -1;
    Placement placed_ = Placement::None;
};

// A fresh folder beside the target folder; Replace puts it in the target's place as a whole
// and Finish removes what the target held before. Destroying it without Commit (or Replace)
// removes it. Only a folder (not a link to one), or nothing, is replaced.
class StagedFolder : public StagedOutput {
public:
    explicit StagedFolder(std::string target);
    ~StagedFolder();
    StagedFolder(const StagedFolder&) = delete;
    StagedFolder& operator=(const StagedFolder&) = delete;

    const std::string& Error() const { return error_; }
    const std::string& TempPath() const { return temp_; }
    const std::string& Target() const { return target_; }
    std::string Replace() override;
    void Undo() override;
    void Finish() override;
    std::string Commit();

private:
    std::string target_;
    std::string temp_;
    std::string error_;
    Placement placed_ = Placement::None;
};

// Why path cannot be replaced by a regular file ("it is a folder, not a regular file"), or
// empty when it is one or does not exist.
std::string NotAReplaceableFile(const std::string& path);
// The same for a folder: a link to one is in the way too.
std::string NotAReplaceableFolder(const std::string& path);

// Writes bytes to path through a StagedFile. Returns an error message naming the path.
std::string WriteFileAtomically(const std::string& path, const std::string& bytes);
