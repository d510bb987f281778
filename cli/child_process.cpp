/*
 * Finds helper programs on a search path, starts them with posix_spawn and collects their output
 * and exit status. spawnWithPipe makes the pipe and registers the child, and waitForExit reaps and
 * unregisters it. ReadingProcess owns one such child and the reading end of its pipe; callers read
 * first and then call finish, which closes the pipe, so nothing can be read afterwards.
 */
#include "cli/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/cli_error.h"
#include "cli/interrupt.h"

extern char** environ;

namespace phosmira::cli {
namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string findProgram(const std::string& name, const std::string& searchPath) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : std::string();
  std::size_t start = 0;
  // The <= lets an empty last entry count: "/bin:" has size 5, and the pass with start 5 tries the
  // current directory.
  while (start <= searchPath.size()) {
    // find returns npos for the last entry, which min turns into the end of the string.
    const std::size_t end = std::min(searchPath.find(':', start), searchPath.size());
    const std::string dir = searchPath.substr(start, end - start);
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (isExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return {};
}

std::string requireProgram(const std::string& program, const std::string& what) {
  const char* searchPath = std::getenv("PATH");
  std::string executable = findProgram(program, searchPath ? searchPath : "");
  if (executable.empty()) {
    throw CliError(what + " needs " + program + (program == "ffprobe" ? " (part of ffmpeg)" : "") +
                   ", which is not installed (not found on PATH)");
  }
  return executable;
}

pid_t spawnWithPipe(const std::string& executable, const std::vector<std::string>& args, PipeTo direction,
                    int& parentEnd, int* errorEnd) {
  int fds[2];
  // Close-on-exec keeps other children from inheriting these ends; a stray copy of the writing end
  // would keep a reader from ever seeing the end of the data. The dup2 copies made below stay open
  // in the child.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw CliError("cannot start " + executable + ": " + std::strerror(errno));
  int errorFds[2] = {-1, -1};
  if (errorEnd && ::pipe2(errorFds, O_CLOEXEC) != 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    throw CliError("cannot start " + executable + ": " + std::strerror(errno));
  }
  const bool childReads = direction == PipeTo::ChildInput;
  const int childEnd = childReads ? fds[0] : fds[1];
  parentEnd = childReads ? fds[1] : fds[0];
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (childReads) {
    posix_spawn_file_actions_adddup2(&actions, childEnd, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_adddup2(&actions, childEnd, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // Added after the /dev/null action, since actions run in order and the last one for stderr wins.
  if (errorEnd) posix_spawn_file_actions_adddup2(&actions, errorFds[1], STDERR_FILENO);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(childEnd);
  if (errorEnd) {
    ::close(errorFds[1]);
    *errorEnd = errorFds[0];
  }
  // posix_spawn returns the error number instead of setting errno.
  if (spawned != 0) {
    ::close(parentEnd);
    parentEnd = -1;
    if (errorEnd) {
      ::close(*errorEnd);
      *errorEnd = -1;
    }
    throw CliError("cannot start " + executable + ": " + std::strerror(spawned));
  }
  registerChild(pid);
  return pid;
}

int waitForExit(pid_t pid) {
  int status = 0;
  if (pid > 0) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    unregisterChild(pid);
  }
  return status;
}

// pipe_ is declared before pid_, so its -1 is set before spawnWithPipe stores the descriptor in
// it; the other order would overwrite the descriptor.
ReadingProcess::ReadingProcess(const std::vector<std::string>& args)
    : pid_(spawnWithPipe(args.at(0), args, PipeTo::ChildOutput, pipe_)) {}

ReadingProcess::~ReadingProcess() {
  // Signalled first, because finish waits without a time limit.
  if (pid_ > 0) ::kill(pid_, SIGTERM);
  finish();
}

bool ReadingProcess::read(void* bytes, std::size_t count) {
  auto* out = static_cast<char*>(bytes);
  std::size_t done = 0;
  while (done < count && pipe_ >= 0) {
    const ssize_t n = ::read(pipe_, out + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the output, here before count bytes arrived.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return done == count;
}

std::string ReadingProcess::readAll(std::size_t limit) {
  std::string text;
  char buffer[65536];
  while (pipe_ >= 0) {
    const ssize_t n = ::read(pipe_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Checked after appending, so exactly limit bytes pass and the text can exceed limit by at
    // most one buffer before the throw.
    if (text.size() > limit) throw CliError("a helper program wrote more than expected");
  }
  return text;
}

bool ReadingProcess::finish() {
  // Closed before waiting: a child blocked on a full pipe then gets a broken pipe instead of
  // blocking forever.
  if (pipe_ >= 0) ::close(pipe_);
  pipe_ = -1;
  const int status = waitForExit(pid_);
  const bool ok = pid_ > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // Makes a later call, such as the destructor's, skip the kill and the wait; that call returns
  // false.
  pid_ = -1;
  return ok;
}

std::string runForOutput(const std::vector<std::string>& args, const std::string& what, std::size_t limit) {
  ReadingProcess process(args);
  std::string text = process.readAll(limit);
  if (!process.finish()) throw CliError(what);
  return text;
}

}  // namespace phosmira::cli
