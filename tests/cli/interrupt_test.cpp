// Ctrl-C during a render: the program stops between frames, removes its temporary files (the
// sound file of a video, the unfinished video, a frame being written) and says so with exit
// status 130 (143 for a termination request); frames already written to a sequence stay. A
// second request ends it at once, with the same clean-up.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "cli/interrupt.h"
#include "cli_fixtures.h"

namespace phosmira::cli {
namespace {

// The built program started with its arguments, its error stream into errPath.
pid_t startProgram(const std::vector<std::string>& args, const std::string& errPath) {
  std::vector<std::string> all = {PHOSMIRA_CLI_PATH};
  all.insert(all.end(), args.begin(), args.end());
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (std::FILE* err = std::freopen(errPath.c_str(), "w", stderr); err == nullptr) ::_exit(127);
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// A minute of sound rendered at 320 x 240 into output (a name in outputs), its error stream in
// inputs' err.txt: long enough to be stopped while it runs.
pid_t startSongRender(const ScratchDir& inputs, const ScratchDir& outputs, const std::string& output) {
  writeWav(inputs.file("song.wav"), 60.0);
  return startProgram({"render", "--audio", inputs.file("song.wav"), "--size", "320x240", "-o", outputs.file(output)},
                      inputs.file("err.txt"));
}

// Waits up to a minute for a file of dir whose name contains part.
bool appears(const ScratchDir& dir, const std::string& part) {
  for (int i = 0; i < 600; ++i) {
    for (const std::string& name : dir.names()) {
      if (name.find(part) != std::string::npos) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

int exitStatusOf(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Processes whose command line names something in dir (the encoder writing there).
int processesUsing(const ScratchDir& dir) {
  int count = 0;
  const std::string mark = dir.file("");
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string cmdline = readText((entry.path() / "cmdline").string());
    if (cmdline.find(mark) != std::string::npos) ++count;
  }
  return count;
}

TEST(Interrupt, AVideoRenderStopsAndLeavesNoFiles) {
  ScratchDir inputs, outputs;
  const pid_t pid = startSongRender(inputs, outputs, "clip.mp4");
  ASSERT_GT(pid, 0);
  // The sound file beside the output exists from before the first frame until the end.
  ASSERT_TRUE(appears(outputs, ".sound-"));
  ::kill(pid, SIGINT);
  EXPECT_EQ(exitStatusOf(pid), kExitInterrupted);
  EXPECT_EQ(outputs.names(), std::vector<std::string>{});
  EXPECT_EQ(processesUsing(outputs), 0);  // the encoder, which got no request of its own, ended too
  const std::string err = readText(inputs.file("err.txt"));
  EXPECT_NE(err.find("interrupted after"), std::string::npos) << err;
  EXPECT_NE(err.find("the video was not written"), std::string::npos) << err;
}

TEST(Interrupt, ATerminationRequestOrASecondRequestLeavesNoFilesAndNoEncoder) {
  // A termination request stops as Ctrl-C does, with its own status. A second request ends the
  // program at once (here a termination request right after Ctrl-C: two of the same signal sent
  // together may arrive as one), and still takes the encoder and the temporary files with it.
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second ? "Ctrl-C, then a termination request" : "a termination request");
    ScratchDir inputs, outputs;
    const pid_t pid = startSongRender(inputs, outputs, "clip.mp4");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(appears(outputs, ".clip.tmp-"));
    if (second) ::kill(pid, SIGINT);
    ::kill(pid, SIGTERM);
    const int status = exitStatusOf(pid);
    const std::string err = readText(inputs.file("err.txt"));
    if (second) {
      // The status is that of whichever request the program saw second.
      EXPECT_TRUE(status == kExitInterrupted || status == kExitTerminated) << status;
      EXPECT_EQ(err, "phosmira: stopped at once by a second request; nothing was left half-written\n");
    } else {
      EXPECT_EQ(status, kExitTerminated);
      EXPECT_NE(err.find("interrupted after"), std::string::npos) << err;
    }
    EXPECT_EQ(outputs.names(), std::vector<std::string>{});
    EXPECT_EQ(processesUsing(outputs), 0);
  }
}

TEST(Interrupt, ASequenceKeepsTheFramesWrittenAndNothingElse) {
  ScratchDir inputs, outputs;
  const pid_t pid = startSongRender(inputs, outputs, "frame_%04d.png");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(appears(outputs, "frame_0001"));
  ::kill(pid, SIGINT);
  EXPECT_EQ(exitStatusOf(pid), kExitInterrupted);
  const std::vector<std::string> names = outputs.names();
  ASSERT_FALSE(names.empty());
  ASSERT_LT(names.size(), 1800u);
  for (const std::string& name : names) {
    // Frames only, each a whole picture.
    ASSERT_EQ(name.rfind("frame_", 0), 0u) << name;
    EXPECT_EQ(readPicture(outputs.file(name)).width(), 320) << name;
  }
}

}  // namespace
}  // namespace phosmira::cli
