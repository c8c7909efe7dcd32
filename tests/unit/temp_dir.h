// A scratch directory for one test, removed with everything in it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace qiv::test {

// Owns a fresh directory under TMPDIR, or /tmp when that is unset or empty, and deletes the whole
// tree when it goes out of scope. The operator joins a name to its path, and the free functions
// read and write whole files there.
class TempDir {
public:
    TempDir() {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qiv-unit-XXXXXX";
        // mkdtemp replaces the X's inside pattern itself, so on success pattern is the real path.
        path_ = mkdtemp(pattern.data()) ? pattern : "";
        EXPECT_FALSE(path_.empty());
    }
    ~TempDir() {
        if (!path_.empty()) std::system(("rm -rf -- '" + path_ + "'").c_str());
    }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

inline std::string read_text(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_text(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace qiv::test
