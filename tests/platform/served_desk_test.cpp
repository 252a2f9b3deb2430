// The desk served to many members, as the korvel executable runs: the
// network's folder read-only and never touched, twenty sessions at once on
// one spool, a form held by another run, a member finding their form again,
// and the options' refusals.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/forms_folder.h"
#include "support/fixtures.h"

extern char** environ;

namespace korvel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A korvel process, started with these arguments; its output goes to files
// beside it.
struct Process {
  pid_t pid = -1;
  fs::path out, err;
};

Process start(const std::vector<std::string>& args, const fs::path& logs, const std::string& tag) {
  Process p;
  p.out = logs / (tag + ".out");
  p.err = logs / (tag + ".err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, p.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, p.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> all = {KORVEL_BINARY};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&p.pid, KORVEL_BINARY, &actions, nullptr, argv.data(), environ) != 0) p.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return p;
}

// The same, as another user (the test runs as root): no write permission
// then means no write. That user runs the program at `binary`, a copy it can
// reach (see reachableCopy).
Process startAs(uid_t uid, const fs::path& binary, const std::vector<std::string>& args, const fs::path& logs,
                const std::string& tag) {
  Process p;
  p.out = logs / (tag + ".out");
  p.err = logs / (tag + ".err");
  std::vector<std::string> all = {binary.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int out = ::open(p.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = ::open(p.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  p.pid = ::fork();
  if (p.pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
        ::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)
      ::_exit(125);
    ::execv(binary.c_str(), argv.data());
    ::_exit(126);
  }
  ::close(out);
  ::close(err);
  return p;
}

int finish(const Process& p) {
  if (p.pid < 0) return -1;
  int status = 0;
  if (::waitpid(p.pid, &status, 0) != p.pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A copy of the program in `folder`, for a run as `uid`: the build's own
// may lie where only its owner may go (a checkout in /root, mode 0700).
// Empty, with the reason in `why`, when that user cannot run the copy
// either (a temporary folder on a path closed to it).
fs::path reachableCopy(uid_t uid, const fs::path& folder, std::string& why) {
  const fs::path copy = folder / "bin" / "korvel";
  fs::create_directories(copy.parent_path());
  fs::copy_file(KORVEL_BINARY, copy, fs::copy_options::overwrite_existing);
  const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(folder, readable);
  fs::permissions(copy.parent_path(), readable);
  fs::permissions(copy, readable);
  const Process p = startAs(uid, copy, {"--version"}, folder, "probe");
  const int code = finish(p);
  if (code == 0) return copy;
  why = "user " + std::to_string(uid) + " cannot run " + copy.string() + " (exit " + std::to_string(code) +
        "): a folder on its path is closed to that user";
  return {};
}

struct Result {
  int exitCode;
  std::string err;
};

Result run(const std::vector<std::string>& args, const TempDir& logs) {
  const Process p = start(args, logs.path(), "run");
  const int code = finish(p);
  return {code, test::readFile(p.err)};
}

// The demo network in a folder of its own.
void copyNetwork(const fs::path& to) {
  fs::create_directories(to);
  for (const char* name : {"KORVEL.DAT", "KORVEL.VGA", "NODELIST.KVN"})
    fs::copy_file(fs::path(KORVEL_DEMO_DIR) / name, to / name);
}

// Menu of the demo network: About, How to join, Rules, Technical, Help,
// Version, the board list (7th), the map (8th), the form (9th), Quit.
const std::string kAtMenu = "wait:6500 ";
const std::string kToForm = "Down Down Down Down Down Down Down Down Enter wait:4000 ";
// Types into the form's first field, saves, leaves the confirmation and the
// program.
std::string fillAndQuit(const std::string& text) {
  return kAtMenu + kToForm + "\"" + text + "\" Esc wait:5000 Esc wait:3000 Esc wait:20000";
}

fs::path writeKeys(const TempDir& dir, const std::string& name, const std::string& script) {
  dir.write(name, script);
  return dir / name;
}

// Everything of a folder that a write could change: each entry's name,
// mode, size, change and modification times and bytes, and the folder's own.
std::vector<std::string> stateOf(const fs::path& dir) {
  std::vector<std::string> state;
  auto add = [&](const fs::path& p, bool withBytes) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) return state.push_back(p.string() + " gone");
    state.push_back(p.filename().string() + " " + std::to_string(st.st_mode) + " " +
                    std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                    std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
                    std::to_string(st.st_ctim.tv_nsec) + (withBytes ? " " + test::readFile(p) : ""));
  };
  add(dir, false);
  std::vector<fs::path> entries;
  for (const auto& e : fs::directory_iterator(dir)) entries.push_back(e.path());
  std::sort(entries.begin(), entries.end());
  for (const fs::path& e : entries) add(e, true);
  return state;
}

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every screen, then the form typed into and saved, with the network's
// folder and its files without write permission: the form lands in the
// forms folder, and the network's folder is as it was to the nanosecond.
TEST(ServedDesk, TheNetworksFolderIsOnlyRead) {
  TempDir root;
  const fs::path net = root / "net";
  copyNetwork(net);
  test::writeFile(net / "OLD.APP", "Application Form\r\n16 Board name: someone else's\r\n##EOF\r\n");
  fs::create_directory(root / "forms");
  for (const char* name : {"KORVEL.DAT", "KORVEL.VGA", "NODELIST.KVN", "OLD.APP"})
    fs::permissions(net / name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(net, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const std::vector<std::string> before = stateOf(net);

  const std::string tour =
      kAtMenu +
      "Enter wait:2500 Esc wait:1500 "                                    // About
      "Down Enter wait:2500 PgDn wait:300 Esc wait:1500 "                 // How to join, scrolled
      "Down Down Down Down Down wait:400 Enter wait:3000 Esc wait:1500 "  // the board list
      "Down wait:300 Enter wait:4000 \"x\" wait:200 Right Down wait:300 Esc wait:4000 "  // the map
      "Down Enter wait:4000 \"Lakeside BBS\" Esc wait:5000 Esc wait:3000 "               // the form
      "Esc wait:20000";
  const Result r = run({"--display", "headless", "-C", net.string(), "--forms", (root / "forms").string(),
                        "--keys", writeKeys(root, "tour.keys", tour).string()},
                       root);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(stateOf(net), before);
  EXPECT_EQ(namesIn(root / "forms"), std::vector<std::string>{"KORVEL.APP"});
  EXPECT_NE(test::readFile(root / "forms" / "KORVEL.APP").find("Board name     : Lakeside BBS"),
            std::string::npos)
      << test::readFile(root / "forms" / "KORVEL.APP");

  // As a user who may not write there (root may write anywhere), the same.
  if (::geteuid() == 0) {
    constexpr uid_t kNobody = 65534;
    std::string why;
    const fs::path korvel = reachableCopy(kNobody, root.path(), why);
    if (korvel.empty()) {
      fs::permissions(net, fs::perms::owner_all);
      GTEST_SKIP() << why;
    }
    fs::create_directory(root / "forms2");
    ASSERT_EQ(::chown((root / "forms2").c_str(), kNobody, kNobody), 0);
    const Process p = startAs(kNobody, korvel,
                              {"--display", "headless", "-C", net.string(), "--forms",
                               (root / "forms2").string(), "--keys", (root / "tour.keys").string()},
                              root.path(), "nobody");
    EXPECT_EQ(finish(p), 0) << test::readFile(p.err);
    EXPECT_EQ(stateOf(net), before);
    EXPECT_EQ(test::readFile(root / "forms2" / "KORVEL.APP"), test::readFile(root / "forms" / "KORVEL.APP"));
    // Without --forms that user's save is refused there: the folder really
    // is read-only to them.
    const Process alone =
        startAs(kNobody, korvel,
                {"--display", "headless", "-C", net.string(), "--keys", (root / "tour.keys").string()},
                root.path(), "alone");
    EXPECT_EQ(finish(alone), ioerr::kAccessDenied) << test::readFile(alone.err);
    EXPECT_EQ(stateOf(net), before);
  }
  fs::permissions(net, fs::perms::owner_all);
}

// A failed write of the form names the folder it was to go to, the forms
// folder or the run's own, although the program's data file is still open
// and closed on the way out.
TEST(ServedDesk, AFailedWriteNamesTheFolderOfTheForm) {
  TempDir root;
  const fs::path net = root / "net";
  copyNetwork(net);
  fs::create_directory(root / "forms");
  const std::string keys = writeKeys(root, "f.keys", fillAndQuit("x")).string();
  const Result r = run({"--display", "headless", "-C", net.string(), "--forms", (root / "forms").string(),
                        "--fail-write", "1", "--keys", keys},
                       root);
  EXPECT_EQ(r.exitCode, 101) << r.err;
  const std::string forms = fs::absolute(root / "forms").lexically_normal().string();
  EXPECT_EQ(r.err, "Runtime error 101: disk write error (creating KORVEL.APP in " + forms + ")\n");
  EXPECT_TRUE(fs::is_empty(root / "forms"));

  const Result alone =
      run({"--display", "headless", "-C", net.string(), "--fail-write", "1", "--keys", keys}, root);
  const std::string folder = fs::absolute(net).lexically_normal().string();
  EXPECT_EQ(alone.err, "Runtime error 101: disk write error (creating KORVEL.APP in " + folder + ")\n");
}

// A run of the served desk makes its folder only once it is sure to start,
// and a run that leaves it empty (it failed, or saved nothing) takes it
// away: a refused terminal, a first visit whose save fails, leave the spool
// as it was. The member is shown the failure with the file by its own name
// alone; the whole report, the server's folder in it, goes to the service's
// log (stderr) - unless stderr is the member's own connection too (the same
// file as stdout, as under sshd or inetd), which then gets the member's
// report alone.
TEST(ServedDesk, AFailedStartLeavesNothingAndShowsTheMemberNoServerPath) {
  TempDir root;
  const fs::path net = root / "net";
  copyNetwork(net);
  const fs::path spool = root / "spool";
  fs::create_directory(spool);
  const std::string keys = writeKeys(root, "f.keys", fillAndQuit("x")).string();
  const std::vector<std::string> served = {"-C", net.string(), "--forms-spool", spool.string()};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = served;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };

  // No terminal on stdin: a caller on a stream (a door's stdio) that is at
  // its end at once, a hang-up; no folder made, a member's or a guest's.
  for (const auto& member : {std::vector<std::string>{"--member", "Jane Doe"}, std::vector<std::string>{}}) {
    std::vector<std::string> args = with({"--display", "terminal"});
    args.insert(args.end(), member.begin(), member.end());
    const Result r = run(args, root);
    EXPECT_EQ(r.exitCode, 129) << r.err;
    EXPECT_NE(r.err.find("hung up"), std::string::npos) << r.err;
    EXPECT_EQ(namesIn(spool), std::vector<std::string>{});
  }

  // A terminal the desk refuses (TERM=dumb), in a pseudo-terminal
  // (script(1)) with stderr to a log: the member reads why on their
  // terminal, the log has it too, and no folder is made.
  if (std::system("command -v script >/dev/null") == 0) {
    std::string desk = "TERM=dumb '" KORVEL_BINARY "' --display terminal --member 'Jane Doe'";
    for (const std::string& a : served) desk += " '" + a + "'";
    desk += " 2>'" + (root / "log").string() + "'";
    const std::string command = "TERM=dumb timeout 60 script -qec \"" + desk + "\" /dev/null </dev/null >'" +
                                (root / "screen").string() + "'";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 64);
    const std::string why = "korvel: this terminal (TERM=dumb) cannot place the cursor";
    EXPECT_NE(test::readFile(root / "screen").find(why), std::string::npos)
        << test::readFile(root / "screen");
    EXPECT_NE(test::readFile(root / "log").find(why), std::string::npos) << test::readFile(root / "log");
    EXPECT_EQ(namesIn(spool), std::vector<std::string>{});
  }

  // A first visit whose save fails: report apart, folder gone.
  const std::string folder =
      fs::absolute(spool).lexically_normal().string() + "/" + memberFolderName("Jane Doe");
  const Process p =
      start(with({"--display", "headless", "--member", "Jane Doe", "--fail-write", "1", "--keys", keys}),
            root.path(), "apart");
  EXPECT_EQ(finish(p), 101);
  EXPECT_EQ(test::readFile(p.err),
            "Runtime error 101: disk write error (creating KORVEL.APP in " + folder + ")\n");
  const std::string shown = test::readFile(p.out);
  const std::string memberReport = "Runtime error 101: disk write error (creating KORVEL.APP)\n";
  EXPECT_TRUE(shown.ends_with("\n" + memberReport)) << shown;
  EXPECT_EQ(shown.find(spool.string()), std::string::npos) << shown;
  EXPECT_EQ(namesIn(spool), std::vector<std::string>{});

  // Stdout and stderr one file: the member's report alone, once.
  std::string command = "exec '" KORVEL_BINARY "'";
  for (const std::string& a : with({"--display", "headless", "--fail-write", "1", "--keys", keys}))
    command += " '" + a + "'";
  command += " </dev/null >'" + (root / "together").string() + "' 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 101);
  const std::string together = test::readFile(root / "together");
  EXPECT_TRUE(together.ends_with("\n" + memberReport)) << together;
  EXPECT_EQ(together.find("Runtime error"), together.rfind("Runtime error")) << together;
  EXPECT_EQ(together.find(spool.string()), std::string::npos) << together;
  EXPECT_EQ(namesIn(spool), std::vector<std::string>{});
}

// Twenty sessions at once on one spool, each typing its own board's name,
// and one more on a shared folder whose form another run holds: twenty
// folders of one form each, each form exactly as its session typed it; the
// held form untouched.
TEST(ServedDesk, TwentySessionsAtOnceKeepTwentyForms) {
  TempDir root;
  const fs::path net = root / "net";
  copyNetwork(net);
  fs::create_directory(root / "spool");
  fs::create_directory(root / "shared");
  copyNetwork(root / "shared");
  const std::string heldForm =
      "Application Form\r\n21BBoard name     : The holder's board\r\n00 note\r\n##EOF\r\n";
  test::writeFile(root / "shared" / "KORVEL.APP", heldForm);
  HostFiles holder(root / "shared");
  ASSERT_EQ(holder.hold("KORVEL.APP"), ioerr::kOk);

  constexpr int kSessions = 20;
  std::vector<Process> sessions;
  for (int i = 0; i < kSessions; ++i) {
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    const fs::path keys = writeKeys(root, "s" + n + ".keys", fillAndQuit("Board " + n));
    sessions.push_back(start({"--display", "headless", "-C", net.string(), "--forms-spool",
                              (root / "spool").string(), "--keys", keys.string()},
                             root.path(), "s" + n));
  }
  const Process shared = start({"--display", "headless", "-C", (root / "shared").string(), "--keys",
                                writeKeys(root, "shared.keys", fillAndQuit("Intruder")).string()},
                               root.path(), "shared");
  for (int i = 0; i < kSessions; ++i) {
    const int code = finish(sessions[static_cast<size_t>(i)]);
    EXPECT_EQ(code, 0) << i << ": " << test::readFile(sessions[static_cast<size_t>(i)].err);
  }
  EXPECT_EQ(finish(shared), 0) << test::readFile(shared.err);
  EXPECT_EQ(test::readFile(root / "shared" / "KORVEL.APP"), heldForm);
  EXPECT_EQ(namesIn(root / "shared"),
            (std::vector<std::string>{"KORVEL.APP", "KORVEL.DAT", "KORVEL.VGA", "NODELIST.KVN"}));

  const std::vector<std::string> folders = namesIn(root / "spool");
  ASSERT_EQ(folders.size(), static_cast<size_t>(kSessions));
  std::set<std::string> boards;
  std::string reference;  // every form but its board's name is the same
  for (const std::string& f : folders) {
    EXPECT_EQ(f.rfind("session.", 0), 0u) << f;
    EXPECT_EQ(namesIn(root / "spool" / f), std::vector<std::string>{"KORVEL.APP"}) << f;
    std::string form = test::readFile(root / "spool" / f / "KORVEL.APP");
    const size_t at = form.find("Board name     : Board ");
    ASSERT_NE(at, std::string::npos) << form;
    const size_t digits = at + std::string("Board name     : Board ").size();
    boards.insert(form.substr(digits, 2));
    form.replace(digits, 2, "NN");
    if (reference.empty()) reference = form;
    EXPECT_EQ(form, reference) << f;
  }
  EXPECT_EQ(boards.size(), static_cast<size_t>(kSessions));
  EXPECT_EQ(*boards.begin(), "00");
  EXPECT_EQ(*boards.rbegin(), "19");
}

// A member's folder keeps their form: the next visit, named by a drop file,
// loads it and adds to it; another member gets a folder of their own.
TEST(ServedDesk, AMemberFindsTheirFormAgain) {
  TempDir root;
  const fs::path net = root / "net";
  copyNetwork(net);
  fs::create_directory(root / "spool");
  const std::string spool = (root / "spool").string();
  const std::vector<std::string> base = {"--display", "headless", "-C", net.string(), "--forms-spool", spool};

  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = base;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  Result first = run(
      with({"--member", "Jane Doe", "--keys", writeKeys(root, "1.keys", fillAndQuit("Jane's BBS")).string()}),
      root);
  EXPECT_EQ(first.exitCode, 0) << first.err;

  root.write("DOOR32.SYS", "2\r\n5\r\n38400\r\nKorvel BBS\r\n7\r\nJane Doe\r\njd\r\n100\r\n60\r\n1\r\n1\r\n");
  const std::string addCity =
      kAtMenu + kToForm + "Enter \"Toronto\" Esc wait:5000 Esc wait:3000 Esc wait:20000";
  Result second = run(with({"--dropfile", (root / "DOOR32.SYS").string(), "--keys",
                            writeKeys(root, "2.keys", addCity).string()}),
                      root);
  EXPECT_EQ(second.exitCode, 0) << second.err;

  const fs::path janes = root / "spool" / memberFolderName("Jane Doe");
  const std::string form = test::readFile(janes / "KORVEL.APP");
  EXPECT_NE(form.find("Board name     : Jane's BBS"), std::string::npos) << form;
  EXPECT_NE(form.find("City, province : Toronto"), std::string::npos) << form;
  struct stat st;
  ASSERT_EQ(::stat(janes.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  Result other =
      run(with({"--member", "John Roe", "--keys", writeKeys(root, "3.keys", fillAndQuit("John's")).string()}),
          root);
  EXPECT_EQ(other.exitCode, 0) << other.err;
  EXPECT_EQ(namesIn(root / "spool"),
            (std::vector<std::string>{memberFolderName("Jane Doe"), memberFolderName("John Roe")}));
  EXPECT_EQ(test::readFile(janes / "KORVEL.APP"), form);
}

TEST(ServedDesk, OptionsRefusedWithAMessage) {
  TempDir root;
  fs::create_directory(root / "spool");
  const std::string spool = (root / "spool").string();
  fs::create_directory_symlink(root / "spool", root / "link");
  struct Case {
    std::vector<std::string> args;
    std::string says;  // part of the message; empty: CLI11's own
  };
  const std::vector<Case> cases = {
      {{"--member", "Jane"}, ""},                        // needs a spool
      {{"--forms", spool, "--forms-spool", spool}, ""},  // one or the other
      {{"--forms-spool", spool, "--member", "x", "--dropfile", "y"}, ""},
      {{"--forms", (root / "missing").string()}, ""},
      {{"--forms-spool", (root / "missing").string()}, "cannot open the forms spool"},
      {{"--forms-spool", (root / "link").string()}, "symbolic link"},
      {{"--forms-spool", spool, "--member", "***"}, "no letter or digit"},
      {{"--forms-spool", spool, "--dropfile", (root / "none.sys").string()}, "cannot read the drop file"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--display", "headless"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = run(args, root);
    EXPECT_EQ(r.exitCode, 64) << c.args[0] << " " << c.args[1] << ": " << r.err;
    if (!c.says.empty()) {
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
  }
  EXPECT_TRUE(fs::is_empty(root / "spool"));
}

}  // namespace
}  // namespace korvel
