#pragma once
// The output of a build (an executable, IR, documentation) never takes the place of a
// file the build reads: a source, an embedded file or a package's tesk.json named by -o
// is refused before anything is written.
#include <optional>
#include <string>
#include <vector>

#include "driver/build.h"

namespace tesk {

// The input that `out_path` would overwrite, or nothing. An input is the same file
// when it has the same device and inode (symlinks, "..", hard links); a config path
// of `configs` counts also while absent, since the next build would read it.
std::optional<std::string> output_overwrites(const std::string& out_path, const std::vector<std::string>& inputs,
                                             const std::vector<std::string>& configs);
// The files the build read: sources, embedded files, package configs.
std::vector<std::string> build_input_files(const Build* b);
// The tesk.json of each package directory of the build.
std::vector<std::string> build_config_paths(const Build* b);
// A build error naming the output when it would overwrite one of `inputs` or a config.
void refuse_output_over_inputs(Build* b, const std::string& out_path, const std::vector<std::string>& inputs);
// The same for the build's output path.
void refuse_output_over_inputs(Build* b, const std::vector<std::string>& inputs);

}  // namespace tesk
