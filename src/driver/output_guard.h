#pragma once
// What the compiler writes must arrive. The output of a build (an executable, IR,
// documentation) never takes the place of a file the build reads: a source, an
// embedded file or a package's tesk.json named by -o is refused before anything is
// written. And standard output that refuses a write ends the process, as it ends a
// compiled program.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/build.h"

namespace tesk {

// Run first in the process. Each standard descriptor that is not open is opened on the
// null device, read-only, so that no file the compiler opens takes its number (and a
// write to it fails as to a closed one). Standard output then writes through a stream
// that ends the process, with code 1 and "cannot write to standard output: " + the
// system's reason on standard error, at the first write the descriptor refuses:
// nothing the compiler prints afterwards (a success among them) can be lost too.
void guard_standard_streams();
// Writes all of the bytes to descriptor 1; ends the process as above when it refuses.
void write_standard_output(std::string_view bytes);
// The end after a refused write of standard output, `err` the system's code.
[[noreturn]] void standard_output_failed(int err);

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
