// A child program's standard error, read through a pipe: every byte goes on
// to the installer's own standard error (so the terminal still shows it),
// and every line is also handed to a sink, for the log and the result.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/unique_fd.h"

namespace qiv {

// Gets each line without its newline; a line longer than kMaxLine comes in
// pieces of that length.
using ErrorSink = std::function<void(std::string_view line)>;

class ErrorLines {
public:
    static constexpr size_t kMaxLine = 1023;

    ErrorLines() = default;
    ErrorLines(UniqueFd fd, ErrorSink sink) : fd_(std::move(fd)), sink_(std::move(sink)) {}

    bool open() const { return static_cast<bool>(fd_); }
    int fd() const { return fd_.get(); }

    // Reads once (the descriptor is readable): passes the bytes on and
    // hands over the complete lines. At the end, the last partial line too,
    // and the descriptor is closed.
    void read_once();

    // Closes, handing over a partial last line.
    void close();

private:
    void flush_partial();

    UniqueFd fd_;
    ErrorSink sink_;
    std::string partial_;
};

}  // namespace qiv
