#include "packages/child_run.h"

#include <sys/wait.h>

#include <cstring>

#include "common/pipe_pair.h"

namespace qiv {

namespace {

bool plain_word(const std::string &word) {
    if (word.empty()) return false;
    for (unsigned char c : word) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     std::strchr("_./,:=+@%-", c) != nullptr;
        if (!plain || c == '\0') return false;
    }
    return true;
}

}  // namespace

ChildRun &ChildRun::operator=(ChildRun &&other) noexcept {
    if (this != &other) {
        close();
        child_ = std::move(other.child_);
        output_ = std::move(other.output_);
    }
    return *this;
}

ChildRun ChildRun::start(const std::string &program, const std::vector<std::string> &args) {
    PipePair pipe;
    if (!pipe.open()) return ChildRun();
    ChildRun run;
    run.child_ = ChildProcess::start(program, args, {-1, pipe.write_end.get(), -1});
    if (!run.running()) return ChildRun();
    // Only the child keeps a write end: our copy closes here, so the end
    // of its output is seen.
    run.output_ = PieceReader(std::move(pipe.read_end));
    return run;
}

int ChildRun::close() {
    output_.close();
    return child_.wait();
}

std::string display_command(const std::string &program, const std::vector<std::string> &args) {
    std::string line;
    auto append = [&line](const std::string &word) {
        if (plain_word(word)) {
            line += word;
            return;
        }
        line += '\'';
        for (char c : word) {
            if (c == '\'')
                line += "'\\''";
            else
                line += c;
        }
        line += '\'';
    };
    append(program);
    for (const std::string &a : args) {
        line += ' ';
        append(a);
    }
    return line;
}

std::string describe_failure(const std::string &program, int status) {
    if (status == -1) return program + " could not be waited for";
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0) return std::string();
        return program + " exited with status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) return program + " was killed by signal " + std::to_string(WTERMSIG(status));
    return std::string();
}

}  // namespace qiv
