// The engine's console lines (region counts, the level limit, allocation failures) go to a
// sink that the caller chooses for the engine calls it makes on its own thread; without one,
// to the standard output, as the window and the tool print them. Every line is written from
// the thread that called the entry point.
#pragma once

// Receives one line, its newline included.
using ConsoleSink = void (*)(void* context, const char* line);

// While alive, the engine calls made on this thread send their lines to sink; a null sink
// drops them. The sink in place before is restored afterwards.
class ScopedConsoleSink {
public:
    ScopedConsoleSink(ConsoleSink sink, void* context);
    ~ScopedConsoleSink();
    ScopedConsoleSink(const ScopedConsoleSink&) = delete;
    ScopedConsoleSink& operator=(const ScopedConsoleSink&) = delete;

private:
    ConsoleSink previousSink_;
    void* previousContext_;
    bool previousSet_;
};

// Formats one line as printf does and hands it to this thread's sink.
void ConsoleLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
