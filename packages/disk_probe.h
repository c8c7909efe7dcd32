// Free space of the file system that holds a path, as df reports it.
#pragma once

#include <cstdint>
#include <string>

namespace qiv {

// Free megabytes of the file system holding dir, or of the path one level
// up when dir cannot be opened; 0 when the measure fails.
int32_t free_megabytes(const std::string &dir);

// The megabytes of the pipeline's answer (free kilobytes, as df prints
// them): read like a decimal word, divided by 1024 and truncated.
int32_t megabytes_of_df_answer(const std::string &line);

// The path the probe measures for dir: dir itself when it can be opened,
// else the path one level up ("/" for a top-level name).
std::string probe_path(const std::string &dir);

}  // namespace qiv
