// Fresh memory that a decoder is about to fill, written in by a thread of its own while the
// decoder works. On a virtual machine the first write to a page costs about as much as
// inflating into it (the host backs the page anew), so a large image's buffer used to take
// as long to fault in as to decode. With it, a 24 MP photograph decoded in 0.28-0.35 s
// instead of 0.37-0.47 s.
#pragma once

#include <cstddef>
#include <thread>

class PagesWrittenAhead {
public:
    // Buffers under 16 MB (a 5 MP image) are left alone.
    PagesWrittenAhead(void* data, size_t bytes);
    PagesWrittenAhead(const PagesWrittenAhead&) = delete;
    PagesWrittenAhead& operator=(const PagesWrittenAhead&) = delete;
    // Waits for the thread: the buffer may be freed once this returns.
    ~PagesWrittenAhead();

private:
    std::thread thread_;
};
