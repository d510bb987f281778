// Helper programs (ffmpeg, ffprobe) run as child processes whose standard output this program
// reads: started from an argument vector without a shell, standard input and error closed off.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace phosmira::cli {

// The helper program's executable, found in $PATH; throws CliError "<what> needs <program>, which
// is not installed (not found on PATH)" when there is none.
std::string requireProgram(const std::string& program, const std::string& what);

class ReadingProcess {
 public:
  // Starts args[0] (an executable path) with args; throws CliError when it cannot be started.
  explicit ReadingProcess(const std::vector<std::string>& args);
  // Stops a process still running and waits for it.
  ~ReadingProcess();
  ReadingProcess(const ReadingProcess&) = delete;
  ReadingProcess& operator=(const ReadingProcess&) = delete;

  // Fills bytes with the next count bytes of its output; false when the output ended first.
  bool read(void* bytes, std::size_t count);
  // Everything it still writes, up to limit bytes (more throws CliError).
  std::string readAll(std::size_t limit);
  // Waits for the process; true when it exited with status 0.
  bool finish();

 private:
  int pipe_ = -1;
  pid_t pid_ = -1;
};

// Runs a helper to its end and returns its output; throws CliError (naming what) when it fails.
std::string runForOutput(const std::vector<std::string>& args, const std::string& what, std::size_t limit);

}  // namespace phosmira::cli
