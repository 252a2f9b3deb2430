// The core paths' benchmark: the board list and the map's markers from big
// nodelists, and the headless demo tour with its snapshots against the time
// it stands for. Everything runs on the headless host, whose virtual clock
// makes the program's waits free, so what is measured is the work alone.
// scripts/bench-core.sh builds and runs it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "common/text_file.h"
#include "nodelist/board_list.h"
#include "pages/page_buffer.h"
#include "platform/headless/headless_host.h"

extern char** environ;

using namespace korvel;
namespace fs = std::filesystem;

namespace {

double nowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// A nodelist of `lines` lines in the shape of a real one: comments, zone,
// region, host and hub lines, and mostly node lines with speeds, flags and
// (most of them) the map position. The same count gives the same file.
void writeNodelist(const fs::path& file, int lines) {
  static const char* const kWords[] = {"Maple",  "Harbour", "Prairie", "Cedar",  "Granite", "Lantern",
                                       "Modem",  "Aurora",  "Pixel",   "Desert", "Rapids",  "Summit",
                                       "Coyote", "Ferry",   "Signal",  "Tundra"};
  static const char* const kTowns[] = {"Toronto_ON", "Winnipeg_MB", "Boston_MA",  "Denver_CO",
                                       "Austin_TX",  "Mexico_City", "Halifax_NS", "Seattle_WA"};
  static const char* const kPeople[] = {"Ada_Fenwick",  "Bo_Lindqvist", "Cy_Marlowe", "Dee_Okafor",
                                        "Eli_Sandoval", "Fay_Whitlock", "Gus_Moreau", "Hana_Ito"};
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  std::string text;
  text.reserve(static_cast<std::size_t>(lines) * 96);
  for (int n = 1; n <= lines; ++n) {
    char line[256];
    const unsigned r = next() % 100;
    const char* word1 = kWords[next() % 16];
    const char* word2 = kWords[next() % 16];
    const char* town = kTowns[next() % 8];
    const char* person = kPeople[next() % 8];
    const unsigned area = 200 + next() % 800;
    const unsigned number = next() % 10000;
    if (n == lines) {
      std::snprintf(line, sizeof line, ";E End of the nodelist");
    } else if (r < 5) {
      std::snprintf(line, sizeof line, ";S Comment line %d of the nodelist", n);
    } else if (r < 10) {
      std::snprintf(line, sizeof line, "%s,%u,%s_%s,%s,%s,1-%u-555-%04u,9600,CM,XA,V32B",
                    r < 7 ? "Host" : "Region", 700 + n % 100, word1, word2, town, person, area, number);
    } else if (r < 30) {
      std::snprintf(line, sizeof line, ",%d,%s_%s_BBS,%s,%s,1-%u-555-%04u,14400,CM,XA,V32B,V42B", n, word1,
                    word2, town, person, area, number);
    } else {
      std::snprintf(line, sizeof line, ",%d,%s_%s_BBS,%s,%s,1-%u-555-%04u,14400,CM,XA,V32B,V42B,%03u,%03u", n,
                    word1, word2, town, person, area, number, next() % 300, next() % 190);
    }
    text += line;
    text += "\r\n";
  }
  std::ofstream(file, std::ios::binary) << text;
}

// A data file whose line 1 names the nodelist, with a menu whose first item
// is the map.
void writeDataFile(const fs::path& file, const std::string& nodelist) {
  std::ofstream(file, std::ios::binary) << nodelist << "\r\nBench\r\n& Node map\r\nQ Quit\r\n#\r\n";
}

HeadlessOptions quietOptions(const fs::path& dir, std::ostream& sink) {
  HeadlessOptions options;
  options.directory = dir;
  options.out = &sink;
  options.err = &sink;
  return options;
}

// The board list: buildBoardList straight on the headless machine.
void benchBoardList(const fs::path& dir, const std::string& nodelist, int lines, int repeats) {
  std::ostringstream sink;
  HeadlessHost host(quietOptions(dir, sink));
  TextFile dataFile(host);
  writeDataFile(dir / "KORVEL.DAT", nodelist);
  dataFile.openRead("KORVEL.DAT");
  PageBuffer page;
  std::vector<double> times;
  for (int k = 0; k < repeats; ++k) {
    const double t0 = nowMs();
    buildBoardList(host, page, dataFile);
    times.push_back(nowMs() - t0);
  }
  dataFile.close();
  std::printf("board list, %d-line nodelist: %.2f ms (median of %d; page ends \"%s\")\n", lines,
              median(times), repeats, page.lines[page.lineCount].str().c_str());
}

// Times the reading of one file, from its open to its close, as the
// program does it: the map reads the nodelist only to draw its markers.
class FileTimer final : public HeadlessHost {
 public:
  FileTimer(HeadlessOptions options, std::string name)
      : HeadlessHost(std::move(options)), name_(std::move(name)) {}
  int fileOpen(std::string_view name, OpenMode mode, FileHandle& handle) override {
    const int result = HeadlessHost::fileOpen(name, mode, handle);
    if (name == name_ && result == 0) {
      timed_ = handle;
      openedAt_ = nowMs();
    }
    return result;
  }
  int fileClose(FileHandle handle) override {
    const int result = HeadlessHost::fileClose(handle);
    if (handle == timed_) {
      spans_.push_back(nowMs() - openedAt_);
      timed_ = -1;
    }
    return result;
  }
  const std::vector<double>& spans() const { return spans_; }

 private:
  std::string name_;
  FileHandle timed_ = -1;
  double openedAt_ = 0;
  std::vector<double> spans_;
};

// The markers: the whole program to the map and back; the nodelist's open
// to its close is the marker loop.
void benchMarkers(const fs::path& dir, const std::string& nodelist, int lines, int repeats) {
  writeDataFile(dir / "KORVEL.DAT", nodelist);
  std::vector<double> times;
  for (int k = 0; k < repeats; ++k) {
    std::ostringstream sink;
    HeadlessOptions options = quietOptions(dir, sink);
    options.keyScript = "wait:6500 Enter wait:3000 Esc wait:2000 Esc wait:3000";
    FileTimer host(std::move(options), nodelist);
    runOnHeadless(host, runProgram, sink);
    if (host.spans().size() != 1) {
      std::printf("error: the map did not read the nodelist once\n%s", sink.str().c_str());
      return;
    }
    times.push_back(host.spans()[0]);
  }
  std::printf("map markers, %d-line nodelist: %.2f ms (median of %d)\n", lines, median(times), repeats);
}

int spawnQuiet(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int err = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The tour as a user runs it (the executable, headless, with snapshots)
// and in this process (the program alone, without the start of a process).
void benchTour(const fs::path& korvel, const fs::path& demo, const fs::path& keys, const fs::path& shots,
               int repeats) {
  std::ifstream in(keys);
  const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<double> inProcess;
  double virtualMs = 0;
  int code = 0;
  for (int k = 0; k < repeats; ++k) {
    fs::remove_all(shots);
    fs::create_directories(shots);
    std::ostringstream sink;
    HeadlessOptions options = quietOptions(demo, sink);
    options.keyScript = script;
    options.snapshotDir = shots;
    const double t0 = nowMs();
    HeadlessHost host(std::move(options));
    code = runOnHeadless(host, runProgram, sink);
    inProcess.push_back(nowMs() - t0);
    virtualMs = static_cast<double>(host.clockMs());
  }
  std::vector<double> command, start;
  for (int k = 0; k < repeats; ++k) {
    fs::remove_all(shots);
    fs::create_directories(shots);
    double t0 = nowMs();
    const int c = spawnQuiet({korvel.string(), "-C", demo.string(), "--display", "headless", "--keys",
                              keys.string(), "--snapshots", shots.string()});
    command.push_back(nowMs() - t0);
    if (c != code) std::printf("error: the tour ended with %d, in process with %d\n", c, code);
    t0 = nowMs();
    spawnQuiet({korvel.string(), "--version"});
    start.push_back(nowMs() - t0);
  }
  std::size_t pngs = 0;
  for (const auto& e : fs::directory_iterator(shots)) pngs += e.path().extension() == ".png";
  std::printf("headless tour with --snapshots (%zu PNG), %.1f s on its clock (medians of %d):\n", pngs,
              virtualMs / 1000.0, repeats);
  std::printf("  the command: %.1f ms, %.0f times real time\n", median(command), virtualMs / median(command));
  std::printf("  in process: %.1f ms, %.0f times real time\n", median(inProcess),
              virtualMs / median(inProcess));
  std::printf("  starting the executable alone (korvel --version): %.1f ms\n", median(start));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: korvel-core-bench KORVEL_BINARY DEMO_DIR TOUR_KEYS WORK_DIR\n");
    return 64;
  }
  const fs::path korvel = argv[1], demo = argv[2], keys = argv[3], work = argv[4];
  fs::create_directories(work);
  fs::copy_file(demo / "KORVEL.VGA", work / "KORVEL.VGA", fs::copy_options::overwrite_existing);
  for (int lines : {10000, 100000}) {
    const std::string name = "NODES" + std::to_string(lines / 1000) + "K.TXT";
    writeNodelist(work / name, lines);
    benchBoardList(work, name, lines, lines > 10000 ? 11 : 51);
    benchMarkers(work, name, lines, lines > 10000 ? 5 : 15);
  }
  benchTour(korvel, demo, keys, work / "tour", 11);
  return 0;
}
