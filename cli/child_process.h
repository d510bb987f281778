// Helper programs (ffmpeg, ffprobe) run as child processes, started from an argument vector
// without a shell and connected by a pipe: the video encoder reads frames on its standard input,
// decoders and probes write what this program reads on their standard output.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace phosmira::cli {

// The executable a program name runs: the name itself when it holds a '/', else the first
// executable regular file of that name in the ':'-separated search path (an empty entry is the
// current directory). Empty when there is none.
std::string findProgram(const std::string& name, const std::string& searchPath);

// The helper program's executable, found in $PATH; throws CliError "<what> needs <program>, which
// is not installed (not found on PATH)" when there is none.
std::string requireProgram(const std::string& program, const std::string& what);

// Which standard stream of the child the pipe replaces.
enum class PipeTo {
  ChildInput,   // this program writes, the child reads its standard input
  ChildOutput,  // the child writes its standard output, this program reads; its standard input
                // and error are closed off (/dev/null)
};

// Starts executable with args (args[0] is the name it sees) and returns its process id, with
// this program's end of the pipe in parentEnd (close-on-exec). With errorEnd, the child's
// standard error goes to a second pipe whose reading end it receives (close-on-exec). Throws
// CliError when it cannot be started.
pid_t spawnWithPipe(const std::string& executable, const std::vector<std::string>& args, PipeTo direction,
                    int& parentEnd, int* errorEnd = nullptr);
// Waits for the process, retrying when interrupted, and returns its wait status (0 for no process).
int waitForExit(pid_t pid);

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
