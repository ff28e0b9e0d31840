// The heap of a process that segments file after file (the command-line tool, a batch
// worker). A pyramid's levels reuse the heap's freed pages, so what a run pays for memory is
// mostly the first write to each page it takes from the system. Before a run the heap is
// therefore grown at once to about what the run draws from it and freed again, so that the
// run's arrays are cut from one stretch of it; where the image's size is known before it is
// decoded, the first part of that stretch is also written in while the image is decoded.
// The stretch keeps ordinary pages (LargeAlloc.h says why).
#pragma once

#include <cstdint>
#include <optional>
#include <thread>

#include "SegmentRun.h"

// Grows the heap for a run over `pixels` pixels; nothing is written in.
void PrepareHeapForRun(uint64_t pixels);

// Whether a run over `pixels` pixels may have its heap grown and written in before its
// image is decoded: only where the decoded image and the file's bytes come from the heap
// anyway. A larger image's are mapped on their own and given back once freed, and grown
// heap memory would hold them instead, freed but resident, through the run.
bool FillsAheadOfDecoding(uint64_t pixels);

// PrepareHeapForRun, then the first `bytes` bytes of the heap's free memory (at most the
// reserve) are written in by a thread of its own while the caller goes on: it decodes the
// image (on one core) and starts the run. What a first write costs on a virtual machine
// (the host backs the page anew, 1 to 2 ms a megabyte when its memory has gone to other
// guests) is then paid mostly while the decoding leaves a core idle, and no longer by the
// run's first levels as they fault page after page. The contents stay as they are (zero),
// and only memory that every run of the method writes is asked for, so the peak is what
// the run's own would be. Wait() returns once the writing is done.
class HeapFill {
public:
    HeapFill(uint64_t pixels, uint64_t bytes);
    HeapFill(const HeapFill&) = delete;
    HeapFill& operator=(const HeapFill&) = delete;
    ~HeapFill() { Wait(); }
    void Wait();

private:
    std::thread thread_;
};

// The batch host's part around each file: the heap filled ahead of decoding where that pays, or
// readied before the run, and the fill waited for once the file is done with.
class BatchRunHost : public RunHost {
public:
    void BeforeDecode(SegmentationMethod method, uint64_t pixels) override;
    void BeforeRun(uint64_t pixels) override;
    void AfterFile() override { fill_.reset(); }

private:
    std::optional<HeapFill> fill_;
};
