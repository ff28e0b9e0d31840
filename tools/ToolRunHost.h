// The tool's part around each file. Its runs are mostly one file a process, so every array a
// run takes is fresh memory whose first write costs a fault a page; where the image's size is
// known before it is decoded, a thread of the tool writes in, while the image is decoded on
// one core, the memory that every run of the method writes, and the engine cuts the run's
// first arrays from it.
#pragma once

#include <cstdint>
#include <thread>

#include "SegmentRun.h"

class ToolRunHost : public RunHost {
public:
    ToolRunHost() = default;
    ToolRunHost(const ToolRunHost&) = delete;
    ToolRunHost& operator=(const ToolRunHost&) = delete;
    ~ToolRunHost() override { AfterFile(); }

    void BeforeDecode(SegmentationMethod method, uint64_t pixels) override;
    void AfterFile() override;

private:
    std::thread fill_;
};

// Memory that every run of the method over `pixels` pixels writes, kept below what the runs
// measured on photographs write, so that writing it ahead raises no peak.
uint64_t WrittenRunBytes(SegmentationMethod method, uint64_t pixels);
