// korvel-vga send: the saved forms of a forms folder or a spool, each new
// or changed one a netmail message to the coordinator, in a packet of the
// outbound that the mailer sends from.
//
// Never lost, never sent twice:
// - one send at a time per folder (a lock file held for the whole run);
// - the forms to send are first written down as pending, each with the
//   message id it will carry; then the packet is written under a temporary
//   name, flushed and moved into place, while the node's busy flag keeps the
//   mailer away from it; only then are the forms recorded as sent. A run
//   that stops between the two leaves them pending, and the next sends them
//   again with the same message ids, so the coordinator's duplicate check
//   drops a second copy;
// - an existing packet for the node is read, never written: the new one is
//   its messages and ours, and replaces it whole;
// - a form is only read, without a lock that a member's session could
//   meet: what is read is a whole saved version (the desk's saves replace
//   a form whole), and a later save of it goes again.

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <sstream>

#include "common/text_file.h"
#include "forms/application_form.h"
#include "platform/cp437.h"
#include "platform/forms_folder.h"
#include "platform/host_folder.h"
#include "platform/utf8.h"
#include "vga/folder_platform.h"
#include "vga/ftn_packet.h"
#include "vga/netmail.h"

namespace korvel::vga {

namespace fs = std::filesystem;

namespace {

constexpr const char* kRecordFile = ".korvel-sent";
constexpr const char* kLockFile = ".korvel-send.lock";
constexpr size_t kMaxFormBytes = 64 * 1024;
constexpr const char* kProgramId = "korvel-vga " KORVEL_VERSION;
constexpr const char* kUnknownSender = "Korvel Member Desk";
constexpr const char* kPlacedButPending =
    "; the packet is in the outbound, its forms still pending: the next send finds their messages there and "
    "adds none again (or, if the mailer has sent it meanwhile, queues them again with the same ids)";

// A failure that ends the run with exit code 1.
struct SendFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A configuration that does not make sense: exit code 64.
struct ConfigError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string hex(uint32_t v, int digits) {
  static const char kHex[] = "0123456789abcdef";
  std::string s(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = kHex[v & 15];
  return s;
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

// ---------------------------------------------------------------------------
// The configuration.

struct Config {
  fs::path forms;
  bool spool = false;
  fs::path directory;
  FtnAddress address;
  FtnAddress coordinator;
  std::string coordinatorName = "Coordinator";
  std::string password;
  fs::path outbound;
  std::string board;
  bool crash = false;
  bool attach = false;
  int wait = 60;
};

void readConfigFile(const std::string& path, SendOptions& o) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ConfigError("cannot read the configuration file " + path);
  std::string line;
  int number = 0;
  // The command line comes first: a key it gave is not taken from the file.
  auto set = [](std::string& field, const std::string& value) {
    if (field.empty()) field = value;
  };
  while (std::getline(in, line)) {
    ++number;
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    const size_t gap = t.find_first_of(" \t");
    const std::string key = t.substr(0, gap);
    std::string value = gap == std::string::npos ? "" : trim(t.substr(gap));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (key == "address")
      set(o.address, value);
    else if (key == "coordinator")
      set(o.coordinator, value);
    else if (key == "coordinator-name")
      set(o.coordinatorName, value);
    else if (key == "password")
      set(o.password, value);
    else if (key == "outbound")
      set(o.outbound, value);
    else if (key == "board")
      set(o.board, value);
    else if (key == "flavour")
      set(o.flavour, value);
    else if (key == "forms")
      set(o.forms, value);
    else if (key == "forms-spool")
      set(o.spool, value);
    else if (key == "directory")
      set(o.directory, value);
    else if (key == "attach") {
      if (value != "yes" && value != "no")
        throw ConfigError(where + "attach is yes or no, not \"" + value + "\"");
      if (!o.attach) o.attach = value == "yes";
    } else if (key == "wait") {
      char* end = nullptr;
      const long w = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || w < 0 || w > 3600)
        throw ConfigError(where + "wait is a number of seconds, 0 to 3600, not \"" + value + "\"");
      if (!o.wait) o.wait = static_cast<int>(w);
    } else {
      throw ConfigError(where + "unknown key \"" + key + "\"");
    }
  }
}

FtnAddress addressOf(const std::string& text, const char* what) {
  if (text.empty()) throw ConfigError(std::string("no ") + what + " given");
  const auto a = parseFtnAddress(text);
  if (!a)
    throw ConfigError(std::string("the ") + what + " \"" + text + "\" is not an address like 77:7701/10");
  return *a;
}

Config configure(SendOptions o) {
  if (!o.config.empty()) readConfigFile(o.config, o);
  Config c;
  if (o.forms.empty() == o.spool.empty())
    throw ConfigError("give either a forms folder (--forms) or a spool (--forms-spool)");
  c.forms = o.forms.empty() ? o.spool : o.forms;
  c.spool = !o.spool.empty();
  c.directory = o.directory;
  c.address = addressOf(o.address, "board's address (--address)");
  c.coordinator = addressOf(o.coordinator, "coordinator's address (--coordinator)");
  if (c.address == c.coordinator) throw ConfigError("the board's and the coordinator's address are the same");
  if (!o.coordinatorName.empty()) c.coordinatorName = o.coordinatorName;
  if (o.password.size() > 8) throw ConfigError("the packet password has more than 8 characters");
  for (char ch : o.password)
    if (static_cast<unsigned char>(ch) <= ' ')
      throw ConfigError("the packet password holds a blank or a control");
  c.password = o.password;
  if (o.outbound.empty()) throw ConfigError("no outbound folder given (--outbound)");
  c.outbound = o.outbound;
  c.board = o.board.empty() ? formatFtnAddress(c.address) : o.board;
  if (o.flavour.empty() || o.flavour == "normal")
    c.crash = false;
  else if (o.flavour == "crash")
    c.crash = true;
  else
    throw ConfigError("the flavour is normal or crash, not \"" + o.flavour + "\"");
  c.attach = o.attach.value_or(false);
  c.wait = o.wait.value_or(60);
  return c;
}

// ---------------------------------------------------------------------------
// Every write step can be made to fail, for the tests.

class Steps {
 public:
  explicit Steps(int failAt) : countdown_(failAt) {}
  WriteStep step() {
    return [this](const std::string& what) {
      if (countdown_ > 0 && --countdown_ == 0) throw SendFailure(what + ": a write failed (test)");
    };
  }

 private:
  int countdown_;
};

// ---------------------------------------------------------------------------
// The record of what was sent from a folder.

struct Entry {
  std::string state;  // "sent" or "pending"
  std::string hash;
  uint32_t serial = 0;
};

struct Record {
  uint32_t lastSerial = 0;
  std::map<std::string, Entry> forms;  // by the form's path in the folder
};

// Eight hex digits, or nothing.
std::optional<uint32_t> serialOf(const std::string& text) {
  if (text.empty() || text.size() > 8) return std::nullopt;
  uint32_t v = 0;
  for (char c : text) {
    const int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  return v;
}

Record readRecord(const HostFolder& folder) {
  Record r;
  const auto text = folder.read(kRecordFile, 64 << 20);
  if (!text) return r;
  std::istringstream in(*text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string kind, hash, serial, path;
    words >> kind;
    if (kind == "serial")
      words >> serial;
    else
      words >> hash >> serial;
    std::getline(words, path);
    path = trim(path);
    const auto value = serialOf(serial);
    const bool entry = (kind == "sent" || kind == "pending") && hash.size() == 64 && !path.empty();
    if (!value || (kind != "serial" && !entry))
      throw SendFailure((folder.path() / kRecordFile).string() + ":" + std::to_string(number) +
                        ": not a line of the send record; nothing sent (mend or remove the line)");
    if (kind == "serial")
      r.lastSerial = *value;
    else
      r.forms[path] = Entry{kind, hash, *value};
  }
  return r;
}

std::string recordText(const Record& r) {
  std::string s = "# korvel-vga send: the forms of this folder sent as netmail (pending: queued next)\n";
  s += "serial " + hex(r.lastSerial, 8) + "\n";
  for (const auto& [path, e] : r.forms)
    s += e.state + " " + e.hash + " " + hex(e.serial, 8) + " " + path + "\n";
  return s;
}

// ---------------------------------------------------------------------------
// The forms.

struct Form {
  std::string path;    // in the folder sent from: "NAME.APP" or "member/NAME.APP"
  fs::path folder;     // the folder it is in
  std::string name;    // its name there
  fs::path file;       // on the host
  std::string member;  // the member's name, or ""
  std::string bytes;
  std::string hash;
  std::string text;  // as the message's text
  uint32_t serial = 0;
};

// The member's name in the bytes of a packet: code page 437, so a name
// given in UTF-8 is turned into it where each character has a place there.
std::string senderName(const std::string& member) {
  if (member.empty()) return kUnknownSender;
  // Valid UTF-8 with a character beyond ASCII is taken for UTF-8; anything
  // else is already the PC's bytes (a drop file's name).
  Utf8Decoder decoder;
  bool valid = true;
  bool beyondAscii = false;
  for (char b : member) {
    char32_t ch = 0;
    if (decoder.feed(static_cast<uint8_t>(b), ch)) {
      beyondAscii = beyondAscii || ch >= 0x80;
    } else if (!decoder.midSequence()) {
      valid = false;
    }
  }
  if (valid && !decoder.midSequence() && beyondAscii) return cp437::fromUtf8(member).substr(0, kFromNameMax);
  return member.substr(0, kFromNameMax);
}

// The forms of one folder, in the order the program finds them, each file
// that reads as a form.
void formsIn(const fs::path& folder, const std::string& prefix, const std::string& member,
             std::vector<Form>& forms) {
  FolderPlatform platform(folder);
  std::string name;
  bool found = platform.findFirst(kFormFilePattern, attr::kArchive, name);
  while (found) {
    bool isForm = false;
    try {
      isForm = readsAsForm(platform, name);
    } catch (const RunError&) {
      isForm = false;
    }
    if (isForm) {
      Form f;
      f.path = prefix + name;
      f.folder = folder;
      f.name = name;
      f.file = folder / name;
      f.member = member;
      forms.push_back(std::move(f));
    }
    const std::string passed = name;
    found = platform.findNext(kFormFilePattern, attr::kArchive, passed, name);
  }
}

// The template copy the program makes when a member first opens the form:
// a form equal to it was never filled in.
std::optional<std::string> templateCopy(const fs::path& directory) {
  if (directory.empty()) return std::nullopt;
  FolderPlatform platform(directory);
  try {
    TextFile dataFile(platform);
    dataFile.openRead("KORVEL.DAT");
    extractFormTemplate(platform, dataFile);
    dataFile.close();
  } catch (const RunError&) {
    throw SendFailure("cannot read the data file KORVEL.DAT in " + directory.string());
  }
  const auto& written = platform.written();
  for (const auto& [name, bytes] : written)
    if (sameDosName(name, kNewFormFileName)) return *bytes;
  return std::nullopt;
}

// Reads a form. No lock is taken, not even for a moment: a session that
// opens the form holds it with a lock of its own, and would find it "in
// use"; one that saves it would be refused. None is needed either: a save
// puts a whole new file in the old one's place, so a read sees the one or
// the other, and a form read while a member edits it goes as last saved,
// and again once saved anew.
// False when the form is gone (removed since it was found) or cannot be
// read; `why` then says so.
bool readForm(Form& f, std::string& why) {
  try {
    const auto bytes = HostFolder(f.folder, "form's folder").read(f.name, kMaxFormBytes);
    if (!bytes) return false;
    f.bytes = *bytes;
    return true;
  } catch (const HostFileError& e) {
    why = e.what();
    return false;
  }
}

// ---------------------------------------------------------------------------
// The outbound.

struct Outbound {
  fs::path zone;     // the zone's folder: the outbound itself, or beside it for another zone
  fs::path folder;   // the node's files: the zone's folder, or a point's folder in it
  std::string base;  // the node's file names without extension
};

Outbound outboundFor(const Config& c) {
  Outbound o;
  o.zone = c.outbound;
  if (c.coordinator.zone != c.address.zone) {
    std::string root = c.outbound.string();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    o.zone = root + "." + hex(c.coordinator.zone, 3);
  }
  o.folder = o.zone;
  o.base = hex(c.coordinator.net, 4) + hex(c.coordinator.node, 4);
  if (c.coordinator.point != 0) {
    o.folder /= o.base + ".pnt";
    o.base = hex(c.coordinator.point, 8);
  }
  return o;
}

// The node's folder of the outbound, made when the mailer has not made it
// yet (the outbound itself must exist).
HostFolder openOutboundFolder(const Config& c, const Outbound& o, const WriteStep& step) {
  if (!isFolder(c.outbound))
    throw SendFailure("the outbound folder " + c.outbound.string() + " does not exist");
  for (const fs::path& p : {o.zone, o.folder}) {
    if (p == c.outbound) continue;
    step("making the folder " + p.string());
    makeFolder(p);
  }
  return HostFolder(o.folder, "outbound folder");
}

// The node's busy flag, made by us alone; the mailer makes the same while it
// calls the node, and leaves the node's files alone while we hold it.
class BusyFlag {
 public:
  BusyFlag(const HostFolder& folder, std::string name) : folder_(folder), name_(std::move(name)) {}
  ~BusyFlag() {
    if (held_) folder_.remove(name_);
  }
  bool take() { return held_ = folder_.createNew(name_, std::to_string(currentProcessId()) + "\n"); }

 private:
  const HostFolder& folder_;
  std::string name_;
  bool held_ = false;
};

// The messages of an existing packet for the node, without its end; the
// packet is only read. A packet that does not read whole is left alone and
// nothing is added to it.
std::string existingMessages(const std::string& bytes, const std::string& shown, std::string& header,
                             std::set<std::string>& ids) {
  MemorySource source(bytes);
  PacketReader reader(source);
  PacketHeader h;
  if (!reader.readHeader(h))
    throw SendFailure("the packet " + shown + " in the outbound is damaged (byte " +
                      std::to_string(reader.errorOffset()) + ": " + reader.error() +
                      "); left alone, nothing sent");
  NetMessage m;
  size_t at = 0;
  while (reader.next(m, at))
    if (const auto id = kludgeValue(m.text, "MSGID")) ids.insert(*id);
  if (!reader.error().empty())
    throw SendFailure("the packet " + shown + " in the outbound is damaged (byte " +
                      std::to_string(reader.errorOffset()) + ": " + reader.error() +
                      "); left alone, nothing sent");
  header = bytes.substr(0, kPacketHeaderSize);
  return bytes.substr(kPacketHeaderSize, reader.offset() - 2 - kPacketHeaderSize);
}

std::string tzutc(long utcOffsetSeconds) {
  long off = utcOffsetSeconds / 60;
  std::string s;
  if (off < 0) {
    s = "-";
    off = -off;
  }
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02ld%02ld", (off / 60) % 100, off % 60);
  return s + buf;
}

NetMessage messageFor(const Config& c, const Form& f, const LocalTime& clock, const std::string& attached) {
  const std::tm& now = clock.tm;
  NetMessage m;
  m.from = c.address;
  m.to = c.coordinator;
  m.attribute = kAttrPrivate;
  if (c.crash) m.attribute |= kAttrCrash;
  m.date = ftnDate(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
  m.toName = c.coordinatorName.substr(0, kToNameMax);
  m.fromName = senderName(f.member);
  const std::string leaf = fs::path(f.path).filename().string();
  if (!attached.empty()) {
    // A file attach names its file in the subject.
    m.attribute |= kAttrFileAttached;
    m.subject = attached;
  } else {
    m.subject = (c.board + ": application form " + leaf).substr(0, kSubjectMax);
  }
  auto zoneNetNode = [](const FtnAddress& a) {
    return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  };
  std::string t;
  t += "\x01INTL " + zoneNetNode(c.coordinator) + " " + zoneNetNode(c.address) + "\r";
  if (c.address.point != 0)
    t += "\x01"
         "FMPT " +
         std::to_string(c.address.point) + "\r";
  if (c.coordinator.point != 0) t += "\x01TOPT " + std::to_string(c.coordinator.point) + "\r";
  t += "\x01MSGID: " + formatFtnAddress(c.address) + " " + hex(f.serial, 8) + "\r";
  t += std::string("\x01PID: ") + kProgramId + "\r";
  t += "\x01"
       "CHRS: CP437 2\r";
  t += "\x01TZUTC: " + tzutc(clock.utcOffsetSeconds) + "\r";
  t += "\x01KORVEL-FORM: " + sha256Hex(f.bytes) + " " + leaf + "\r";
  t += f.text;
  m.text = std::move(t);
  return m;
}

// A flow file's lines with one more, written whole under the busy flag.
void addToFlowFile(const HostFolder& folder, const std::string& name, const std::string& line,
                   const WriteStep& step) {
  std::string text = folder.read(name, 16 << 20).value_or("");
  if (!text.empty() && text.back() != '\n') text += "\n";
  text += line + "\n";
  folder.writeWhole(name, text, step);
}

}  // namespace

std::optional<std::string> formToText(std::string_view form, std::string& why) {
  std::string text;
  text.reserve(form.size());
  size_t lineStart = 0;
  for (size_t i = 0; i < form.size(); ++i) {
    const char c = form[i];
    if (c == '\0') {
      why = "a zero byte at byte " + std::to_string(i);
      return std::nullopt;
    }
    if (i == lineStart && c == '\x01') {
      why = "a line beginning with a Ctrl-A at byte " + std::to_string(i);
      return std::nullopt;
    }
    if (c == '\n') {
      why = "a line feed without a carriage return before it at byte " + std::to_string(i);
      return std::nullopt;
    }
    if (c == '\r') {
      if (i + 1 >= form.size() || form[i + 1] != '\n') {
        why = "a carriage return without a line feed after it at byte " + std::to_string(i);
        return std::nullopt;
      }
      text.push_back('\r');
      ++i;
      lineStart = i + 1;
      continue;
    }
    text.push_back(c);
  }
  if (lineStart != form.size()) {
    why = "its last line has no line end";
    return std::nullopt;
  }
  return text;
}

std::string textToForm(std::string_view text) {
  std::string form;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\r', at);
    const bool whole = end != std::string_view::npos;
    if (!whole) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line[0] == '\n') line.remove_prefix(1);
    if (!line.empty() && line[0] == '\x01') continue;
    if (!whole && line.empty()) break;
    form.append(line);
    form += "\r\n";
  }
  return form;
}

int runSend(const SendOptions& options, std::ostream& out, std::ostream& err) {
  Config c;
  try {
    c = configure(options);
  } catch (const ConfigError& e) {
    err << "korvel-vga send: " << e.what() << "\n";
    return 64;
  }
  Steps steps(options.failWrite);
  const WriteStep step = steps.step();
  try {
    const HostFolder folder(c.forms, c.spool ? "forms spool" : "forms folder");

    // One send at a time for a folder.
    FolderLock lock(folder, kLockFile);
    if (!lock.take(c.wait))
      throw SendFailure("another send from " + c.forms.string() +
                        " is still running; nothing sent, try later");

    Record record = readRecord(folder);
    const std::optional<std::string> blank = templateCopy(c.directory);

    std::vector<Form> found;
    if (c.spool) {
      for (const std::string& n : folder.childFolders()) {
        const auto sub = folder.child(n);
        if (sub) formsIn(c.forms / n, n + "/", memberNameIn(sub->fd()), found);
      }
    } else {
      formsIn(c.forms, "", "", found);
    }

    std::vector<Form> toSend;
    int refused = 0;
    for (Form& f : found) {
      std::string unread;
      if (!readForm(f, unread)) {
        if (unread.empty()) continue;  // gone meanwhile: nothing to send
        err << "korvel-vga send: " << unread << "; not sent\n";
        ++refused;
        continue;
      }
      f.hash = sha256Hex(f.bytes);
      const auto it = record.forms.find(f.path);
      if (it != record.forms.end() && it->second.state == "sent" && it->second.hash == f.hash) continue;
      if (blank && *blank == f.bytes) continue;  // opened, never saved
      std::string why;
      const auto text = formToText(f.bytes, why);
      if (!text) {
        err << "korvel-vga send: " << f.file.string() << ": cannot go as a message's text (" << why
            << "); not sent\n";
        ++refused;
        continue;
      }
      f.text = *text;
      if (it != record.forms.end() && it->second.state == "pending" && it->second.hash == f.hash) {
        f.serial = it->second.serial;  // queued before, perhaps: the same id lets a copy be dropped
      }
      toSend.push_back(std::move(f));
    }
    if (toSend.empty()) {
      out << "nothing new to send from " << c.forms.string() << "\n";
      return refused > 0 ? 1 : 0;
    }

    // Message ids: the seconds of the clock, each one after the last used.
    const LocalTime clock = localNow();
    const std::tm& now = clock.tm;
    const uint32_t nowSeconds = clock.seconds;
    for (Form& f : toSend) {
      if (f.serial != 0) continue;
      record.lastSerial = std::max<uint32_t>(record.lastSerial + 1, nowSeconds);
      f.serial = record.lastSerial;
    }
    for (const Form& f : toSend) record.forms[f.path] = Entry{"pending", f.hash, f.serial};
    folder.writeWhole(kRecordFile, recordText(record), step);

    // The packet, under the node's busy flag.
    const Outbound where = outboundFor(c);
    const HostFolder zone = openOutboundFolder(c, where, step);
    BusyFlag busy(zone, where.base + ".bsy");
    if (!tryFor(c.wait, [&] { return busy.take(); }))
      throw SendFailure("the mailer is calling " + formatFtnAddress(c.coordinator) + " (" +
                        (where.folder / (where.base + ".bsy")).string() + "); nothing sent, try later");

    std::vector<std::string> attached(toSend.size());
    if (c.attach) {
      for (size_t i = 0; i < toSend.size(); ++i) {
        const Form& f = toSend[i];
        attached[i] = hex(f.serial, 8) + ".app";
        zone.writeWhole(attached[i], f.bytes, step);
      }
    }

    const std::string packetName = where.base + (c.crash ? ".cut" : ".out");
    const auto old = zone.read(packetName, 1u << 30);
    PacketHeader h;
    h.from = c.address;
    h.to = c.coordinator;
    h.year = static_cast<uint16_t>(now.tm_year + 1900);
    h.month = static_cast<uint16_t>(now.tm_mon);
    h.day = static_cast<uint16_t>(now.tm_mday);
    h.hour = static_cast<uint16_t>(now.tm_hour);
    h.minute = static_cast<uint16_t>(now.tm_min);
    h.second = static_cast<uint16_t>(now.tm_sec);
    h.password = c.password;
    std::string packet = packetHeaderBytes(h);
    std::set<std::string> queued;  // the ids of the messages in the packet already
    if (old) {
      std::string header;
      const std::string messages =
          existingMessages(*old, (where.folder / packetName).string(), header, queued);
      packet = header + messages;
    }
    size_t added = 0;
    for (size_t i = 0; i < toSend.size(); ++i) {
      // A pending form whose message is still in the packet: a run stopped
      // after the packet was whole; it is not added twice.
      if (queued.count(formatFtnAddress(c.address) + " " + hex(toSend[i].serial, 8))) continue;
      packet += packedMessageBytes(messageFor(c, toSend[i], clock, attached[i]));
      ++added;
    }
    packet += kPacketEnd;
    bool placed = false;
    try {
      if (added > 0) zone.writeWhole(packetName, packet, step, &placed);
      if (c.attach) {
        const std::string flow = where.base + (c.crash ? ".clo" : ".flo");
        for (const std::string& a : attached)
          addToFlowFile(zone, flow, "^" + (fs::absolute(where.folder) / a).string(), step);
      }
    } catch (const std::runtime_error& e) {
      if (!placed) throw;
      throw SendFailure(std::string(e.what()) + kPlacedButPending);
    }

    for (const Form& f : toSend) {
      record.forms[f.path].state = "sent";
      out << f.path << ": sent to " << formatFtnAddress(c.coordinator) << " as message " << hex(f.serial, 8)
          << " from \"" << senderName(f.member) << "\"\n";
    }
    try {
      folder.writeWhole(kRecordFile, recordText(record), step);
    } catch (const std::runtime_error& e) {
      throw SendFailure(std::string(e.what()) + kPlacedButPending);
    }
    out << toSend.size() << (toSend.size() == 1 ? " form" : " forms") << " in "
        << (where.folder / packetName).string() << "\n";
    return refused > 0 ? 1 : 0;
  } catch (const SendFailure& e) {
    err << "korvel-vga send: " << e.what() << "\n";
    return 1;
  } catch (const HostFileError& e) {
    err << "korvel-vga send: " << e.what() << "; nothing sent\n";
    return 1;
  } catch (const fs::filesystem_error& e) {
    err << "korvel-vga send: " << e.what() << "; nothing sent\n";
    return 1;
  }
}

}  // namespace korvel::vga
