/*
 * Formats engine messages and routes them through a setting held per thread. ScopedConsoleSink
 * saves that setting and its destructor puts it back, so scopes must nest and end on the thread
 * that opened them.
 */
#include "ConsoleLines.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

struct ThreadSink {
    bool set = false;  // unset: the standard output
    ConsoleSink sink = nullptr;
    void* context = nullptr;
};

thread_local ThreadSink t_sink;

}  // namespace

ScopedConsoleSink::ScopedConsoleSink(ConsoleSink sink, void* context)
    : previousSink_(t_sink.sink), previousContext_(t_sink.context), previousSet_(t_sink.set) {
    t_sink = ThreadSink{true, sink, context};
}

ScopedConsoleSink::~ScopedConsoleSink() {
    t_sink = ThreadSink{previousSet_, previousSink_, previousContext_};
}

void ConsoleLine(const char* format, ...) {
    const ThreadSink current = t_sink;
    va_list arguments;
    va_start(arguments, format);
    if (!current.set) {
        std::vprintf(format, arguments);
    } else if (current.sink != nullptr) {
        char text[256];
        va_list again;
        // The first vsnprintf consumes arguments, so a second pass needs its own copy.
        va_copy(again, arguments);
        const int length = std::vsnprintf(text, sizeof text, format, arguments);
        // The returned length excludes the terminator: 255 characters fit the buffer, 256 take the
        // longer path.
        if (length >= 0 && static_cast<size_t>(length) < sizeof text) {
            current.sink(current.context, text);
        } else if (length >= 0) {
            std::vector<char> longer(static_cast<size_t>(length) + 1);
            std::vsnprintf(longer.data(), longer.size(), format, again);
            current.sink(current.context, longer.data());
        }
        va_end(again);
    }
    va_end(arguments);
}
