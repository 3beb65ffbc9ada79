// What a child process started by a test writes into a FIFO, read without sleeping:
// the FIFO is opened before the child starts, and the read waits for the child's data
// (with a deadline, so a child that never writes fails the test instead of hanging it).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brenmar::testing {

class ChildOutput {
 public:
  explicit ChildOutput(std::filesystem::path fifo);
  ~ChildOutput();
  ChildOutput(const ChildOutput&) = delete;
  ChildOutput& operator=(const ChildOutput&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Everything the child wrote, until it closed the FIFO; none when nothing came in time.
  std::optional<std::string> read_all(int deadline_ms = 30000);

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// NUL-separated fields.
std::vector<std::string> split_nul(const std::string& text);

// A shell script that writes its arguments, NUL-separated, then "WINEPREFIX=" and the
// variable, into the file named by $RECORD_TO. The script is the recorder's own
// shell; the program under test must not use one.
void write_recorder_script(const std::filesystem::path& path);

}  // namespace brenmar::testing
