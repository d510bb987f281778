#include "cli/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/cli_error.h"
#include "cli/video_output.h"

extern char** environ;

namespace phosmira::cli {

std::string requireProgram(const std::string& program, const std::string& what) {
  const char* searchPath = std::getenv("PATH");
  std::string executable = findProgram(program, searchPath ? searchPath : "");
  if (executable.empty()) {
    throw CliError(what + " needs " + program + (program == "ffprobe" ? " (part of ffmpeg)" : "") +
                   ", which is not installed (not found on PATH)");
  }
  return executable;
}

ReadingProcess::ReadingProcess(const std::vector<std::string>& args) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw CliError("cannot start " + args.at(0) + ": " + std::strerror(errno));
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const int spawned = ::posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    pid_ = -1;
    throw CliError("cannot start " + args[0] + ": " + std::strerror(spawned));
  }
  pipe_ = fds[0];
}

ReadingProcess::~ReadingProcess() {
  if (pid_ > 0) ::kill(pid_, SIGTERM);
  finish();
}

bool ReadingProcess::read(void* bytes, std::size_t count) {
  auto* out = static_cast<char*>(bytes);
  std::size_t done = 0;
  while (done < count && pipe_ >= 0) {
    const ssize_t n = ::read(pipe_, out + done, count - done);
    if (n < 0 && errno == EINTR) continue;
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
    if (text.size() > limit) throw CliError("a helper program wrote more than expected");
  }
  return text;
}

bool ReadingProcess::finish() {
  if (pipe_ >= 0) ::close(pipe_);
  pipe_ = -1;
  int status = 0;
  if (pid_ > 0) {
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  const bool ok = pid_ > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
