// korvel-vga send and unpack: the packet's bytes as the formats lay them
// out, the outbound's names, the forms sent once and only once (a second
// run, an edit, a busy node, a form being edited, every write step failing
// in turn, sends running side by side with members saving), and unpack
// reporting where a hostile packet breaks without writing anything outside
// its folder.
#include "vga/netmail.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "platform/files.h"
#include "platform/forms_folder.h"
#include "support/fixtures.h"
#include "vga/ftn_packet.h"

namespace korvel::vga {
namespace {

namespace fs = std::filesystem;
using korvel::test::readFile;
using korvel::test::TempDir;
using korvel::test::writeFile;

uint16_t at16(const std::string& b, size_t i) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[i]) | static_cast<uint8_t>(b[i + 1]) << 8);
}

// A saved form as the program writes it: CR LF lines, "##EOF" last.
std::string form(const std::string& board) {
  return "Application Form\r\n03 KORVEL NET - APPLICATION FOR A NODE NUMBER\r\n21BBoard name     : " + board +
         "\r\n21LCity, province : Toronto, ON \x82\xe1\r\n##EOF\r\n";
}

struct Desk {
  TempDir root;
  fs::path spool = root / "spool";
  fs::path outbound = root / "outb";
  Desk() {
    fs::create_directories(spool);
    fs::create_directories(outbound);
  }
  // A member's folder as the desk makes it, with the member's name in it.
  fs::path member(const std::string& name, const std::string& bytes) {
    const fs::path dir = spool / memberFolderName(name);
    fs::create_directories(dir);
    writeFile(dir / kMemberNameFile, name + "\n");
    writeFile(dir / "KORVEL.APP", bytes);
    return dir / "KORVEL.APP";
  }
  SendOptions options() const {
    SendOptions o;
    o.spool = spool.string();
    o.address = "77:7701/10";
    o.coordinator = "77:7701/1";
    o.password = "SECRET";
    o.outbound = outbound.string();
    o.board = "Lakeside BBS";
    o.wait = 0;
    return o;
  }
  struct Run {
    int code;
    std::string out;
    std::string err;
  };
  Run send(const SendOptions& o) const {
    std::ostringstream out, err;
    const int code = runSend(o, out, err);
    return {code, out.str(), err.str()};
  }
  Run send() const { return send(options()); }
  std::string packet() const { return readFile(outbound / "1e150001.out"); }
  // The forms of a packet, unpacked into a fresh folder: name -> bytes.
  std::map<std::string, std::string> unpacked(const std::string& bytes) const {
    TempDir into;
    writeFile(into / "p.pkt", bytes);
    const fs::path dir = into / "out";
    fs::create_directory(dir);
    std::ostringstream out, err;
    EXPECT_EQ(runUnpack({(into / "p.pkt").string()}, dir.string(), out, err), 0) << err.str();
    std::map<std::string, std::string> got;
    for (const auto& e : fs::directory_iterator(dir)) got[e.path().filename().string()] = readFile(e.path());
    return got;
  }
  // Every file name in the outbound (the temporary ones too).
  std::set<std::string> outboundNames() const {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(outbound))
      names.insert(e.path().filename().string());
    return names;
  }
};

// A packet read whole: its header, its messages, the fault that ended it
// ("" at its proper end).
struct Packet {
  bool header = false;
  PacketHeader h;
  std::vector<NetMessage> messages;
  std::string error;
};

Packet readPacket(const std::string& bytes) {
  MemorySource source(bytes);
  PacketReader reader(source);
  Packet p;
  p.header = reader.readHeader(p.h);
  NetMessage m;
  size_t at = 0;
  while (p.header && reader.next(m, at)) p.messages.push_back(m);
  p.error = reader.error();
  return p;
}

// The forms a packet carries.
std::multiset<std::string> formsIn(const std::string& bytes) {
  std::multiset<std::string> forms;
  for (const NetMessage& m : readPacket(bytes).messages)
    if (kludgeValue(m.text, "KORVEL-FORM")) forms.insert(textToForm(m.text));
  return forms;
}

std::set<std::string> values(const std::map<std::string, std::string>& m) {
  std::set<std::string> v;
  for (const auto& [k, x] : m) v.insert(x);
  return v;
}

// The header and the message as FTS-0001 and FSC-0048 place their fields,
// with the kludges a mail reader needs.
TEST(NetmailPacket, HeaderAndMessageAsTheFormatsLayThemOut) {
  PacketHeader h;
  h.from = {2, 5020, 52, 3};  // a point
  h.to = {2, 5020, 1, 0};
  h.year = 2027;
  h.month = 0;
  h.day = 1;
  h.password = "SECRET";
  const std::string b = packetHeaderBytes(h);
  ASSERT_EQ(b.size(), 58u);
  EXPECT_EQ(at16(b, 0), 52);       // origNode
  EXPECT_EQ(at16(b, 2), 1);        // destNode
  EXPECT_EQ(at16(b, 4), 2027);     // year
  EXPECT_EQ(at16(b, 18), 2);       // packet type 2
  EXPECT_EQ(at16(b, 20), 0xFFFF);  // origNet of a point
  EXPECT_EQ(at16(b, 22), 5020);
  EXPECT_EQ(b.substr(26, 8), std::string("SECRET\0\0", 8));
  EXPECT_EQ(at16(b, 38), 5020);    // auxNet: the point's net
  EXPECT_EQ(at16(b, 40), 0x0100);  // capValid, the capability word swapped
  EXPECT_EQ(at16(b, 44), 0x0001);  // capWord: Type 2+
  EXPECT_EQ(at16(b, 46), 2);
  EXPECT_EQ(at16(b, 48), 2);
  EXPECT_EQ(at16(b, 50), 3);  // origPoint
  EXPECT_EQ(at16(b, 52), 0);

  const std::string whole = b + std::string(kPacketEnd);
  MemorySource source(whole);
  PacketReader reader(source);
  PacketHeader back;
  ASSERT_TRUE(reader.readHeader(back));
  EXPECT_EQ(back.from, h.from);
  EXPECT_EQ(back.to, h.to);
  EXPECT_EQ(back.password, "SECRET");
  NetMessage m;
  size_t at = 0;
  EXPECT_FALSE(reader.next(m, at));
  EXPECT_EQ(reader.error(), "");

  EXPECT_EQ(ftnDate(2027, 1, 1, 17, 30, 5), "01 Jan 27  17:30:05");
  for (const auto& [text, ok] : std::vector<std::pair<std::string, bool>>{{"2:5020/52", true},
                                                                          {"77:7701/10.3@korvel", true},
                                                                          {"0:1/1", false},
                                                                          {"2:5020", false},
                                                                          {"2:70000/1", false},
                                                                          {"2:1/1.", false},
                                                                          {"x", false},
                                                                          {"2:1/1 ", false}})
    EXPECT_EQ(parseFtnAddress(text).has_value(), ok) << text;
}

TEST(NetmailSend, EachFormAMessageWithItsMemberAndKludges) {
  Desk desk;
  desk.member("Jane Doe", form("Aurora"));
  desk.member("Åsa Öberg", form("Fjord"));  // given in UTF-8: the packet has code page 437
  const auto run = desk.send();
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string p = desk.packet();
  ASSERT_FALSE(p.empty()) << run.out;

  const Packet packet = readPacket(p);
  ASSERT_TRUE(packet.header);
  EXPECT_EQ(formatFtnAddress(packet.h.from), "77:7701/10");
  EXPECT_EQ(formatFtnAddress(packet.h.to), "77:7701/1");
  EXPECT_EQ(packet.h.password, "SECRET");
  std::map<std::string, NetMessage> byName;
  for (const NetMessage& m : packet.messages) byName[m.fromName] = m;
  EXPECT_EQ(packet.error, "");
  ASSERT_EQ(byName.size(), 2u);
  const NetMessage& jane = byName.at("Jane Doe");
  EXPECT_TRUE(
      byName.count("\x8fsa \x99"
                   "berg"))
      << "the name in code page 437";
  EXPECT_EQ(jane.toName, "Coordinator");
  EXPECT_EQ(jane.subject, "Lakeside BBS: application form KORVEL.APP");
  EXPECT_EQ(jane.attribute & kAttrPrivate, kAttrPrivate);
  EXPECT_EQ(kludgeValue(jane.text, "INTL").value_or(""), "77:7701/1 77:7701/10");
  EXPECT_EQ(kludgeValue(jane.text, "CHRS").value_or(""), "CP437 2");
  EXPECT_TRUE(kludgeValue(jane.text, "TZUTC").has_value());
  EXPECT_EQ(kludgeValue(jane.text, "PID").value_or("").rfind("korvel-vga ", 0), 0u);
  EXPECT_EQ(kludgeValue(jane.text, "MSGID").value_or("").rfind("77:7701/10 ", 0), 0u);
  EXPECT_FALSE(kludgeValue(jane.text, "FMPT").has_value());
  // The form's lines with CR ends, its bytes as they are.
  EXPECT_NE(jane.text.find("\r21BBoard name     : Aurora\r21LCity, province : Toronto, ON \x82\xe1\r##EOF\r"),
            std::string::npos);
  EXPECT_EQ(values(desk.unpacked(p)), (std::set<std::string>{form("Aurora"), form("Fjord")}));
}

// A second run sends nothing; an edited form goes again, alone; a form
// that is still the empty template, one a member is editing, and a file
// that is no form stay behind.
TEST(NetmailSend, OnlyNewAndChangedFormsGo) {
  Desk desk;
  const fs::path jane = desk.member("Jane Doe", form("Aurora"));
  desk.member("John Roe", form("Prairie"));
  ASSERT_EQ(desk.send().code, 0);
  const std::string first = desk.packet();
  fs::remove(desk.outbound / "1e150001.out");  // the mailer sent it

  auto again = desk.send();
  EXPECT_EQ(again.code, 0);
  EXPECT_NE(again.out.find("nothing new"), std::string::npos) << again.out;
  EXPECT_FALSE(fs::exists(desk.outbound / "1e150001.out"));

  writeFile(jane, form("Aurora Borealis"));
  ASSERT_EQ(desk.send().code, 0);
  EXPECT_EQ(values(desk.unpacked(desk.packet())), std::set<std::string>{form("Aurora Borealis")});
  fs::remove(desk.outbound / "1e150001.out");

  // A form a member is editing (held as the desk holds it) goes as last
  // saved; the send takes no lock of its own, so the member's hold stays
  // and the save that follows is not refused; then it goes again.
  const fs::path john = desk.spool / memberFolderName("John Roe");
  {
    HostFiles session(john);
    ASSERT_EQ(session.hold("KORVEL.APP"), 0);
    ASSERT_EQ(desk.send().code, 0);
    EXPECT_TRUE(desk.packet().empty());  // John's is as sent before
    writeFile(john / "KORVEL.APP.new", form("Prairie Wind"));
    fs::rename(john / "KORVEL.APP.new", john / "KORVEL.APP");  // saved once, still editing
    session.releaseAll();
    ASSERT_EQ(session.hold("KORVEL.APP"), 0);
    ASSERT_EQ(desk.send().code, 0);
    EXPECT_EQ(values(desk.unpacked(desk.packet())), std::set<std::string>{form("Prairie Wind")});
    fs::remove(desk.outbound / "1e150001.out");
    HostFiles other(john);
    EXPECT_EQ(other.hold("KORVEL.APP"), ioerr::kSharingViolation) << "the session's hold went";
    FileHandle handle = 0;
    ASSERT_EQ(session.open("KORVEL.APP", OpenMode::Create, handle), 0);
    const std::string last = form("Prairie Wind II");
    ASSERT_EQ(session.write(handle, last.data(), static_cast<uint32_t>(last.size())), 0);
    EXPECT_EQ(session.close(handle), 0);
  }
  ASSERT_EQ(desk.send().code, 0);
  EXPECT_EQ(values(desk.unpacked(desk.packet())), std::set<std::string>{form("Prairie Wind II")});
  fs::remove(desk.outbound / "1e150001.out");

  // The template as the program copies it when a member opens the form,
  // and an .APP file that reads as no form.
  TempDir net;
  net.write("KORVEL.DAT",
            "NODELIST.KVN\r\nDesk\r\nQ Quit\r\n#!\r\nKorvel application\r\n00 NAME: \r\n#\r\n##\r\n");
  desk.member("Guest One", "Korvel application\r\n00 NAME: \r\n##EOF\r\n");
  desk.member("Not A Form", "just some notes\r\n");
  SendOptions o = desk.options();
  o.directory = net.path().string();
  const auto blank = desk.send(o);
  EXPECT_EQ(blank.code, 0) << blank.err;
  EXPECT_NE(blank.out.find("nothing new"), std::string::npos) << blank.out;
}

// Every write step failing in turn (the record, the busy flag's folder, the
// packet's temporary file, its flush, its move, the folders' flushes):
// exit 1 and a message; the packet another program queued is never
// changed, no temporary file is left, and a clean run afterwards sends each
// form exactly once beside the other program's message.
TEST(NetmailSend, AFailureAtAnyStepLeavesTheFormsUnsent) {
  Desk desk;
  desk.member("Jane Doe", form("Aurora"));
  desk.member("John Roe", form("Prairie"));
  // A packet of another program for the same node, with one message.
  PacketHeader h;
  h.from = {77, 7701, 10, 0};
  h.to = {77, 7701, 1, 0};
  NetMessage other;
  other.from = h.from;
  other.to = h.to;
  other.date = "01 Jan 27  00:00:00";
  other.toName = "Coordinator";
  other.fromName = "Sysop";
  other.subject = "hello";
  other.text = "Hello there.\r";
  const std::string queued = packetHeaderBytes(h) + packedMessageBytes(other) + std::string(kPacketEnd);
  writeFile(desk.outbound / "1e150001.out", queued);

  // After each failure, a clean run: the other program's message first,
  // then each form once.
  auto sentOnceAfter = [&](const std::string& p, int n) {
    EXPECT_EQ(p.substr(0, queued.size() - 2), queued.substr(0, queued.size() - 2)) << "step " << n;
    EXPECT_EQ(readPacket(p).error, "") << "step " << n;
    EXPECT_EQ(formsIn(p), (std::multiset<std::string>{form("Aurora"), form("Prairie")})) << "step " << n;
  };
  int failures = 0;
  for (int n = 1; n < 40; ++n) {
    fs::remove(desk.spool / ".korvel-sent");
    writeFile(desk.outbound / "1e150001.out", queued);
    SendOptions o = desk.options();
    o.failWrite = n;
    const auto run = desk.send(o);
    if (run.code == 0) break;  // past the last step
    ++failures;
    EXPECT_EQ(run.code, 1) << n;
    EXPECT_EQ(run.err.rfind("korvel-vga send: ", 0), 0u) << n;
    EXPECT_EQ(run.err.find("korvel-vga send: ", 1), std::string::npos) << "one message, step " << n;
    if (desk.packet() != queued) {
      EXPECT_NE(run.err.find("the packet is in the outbound"), std::string::npos) << "step " << n << run.err;
    }
    EXPECT_EQ(desk.outboundNames(), (std::set<std::string>{"1e150001.out"})) << "step " << n;
    const auto clean = desk.send();
    ASSERT_EQ(clean.code, 0) << "step " << n << ": " << clean.err;
    sentOnceAfter(desk.packet(), n);
  }
  EXPECT_GE(failures, 8);
  const std::string p = desk.packet();

  // A packet that does not read whole is left alone, and nothing is sent.
  desk.member("Jane Doe", form("Aurora II"));
  const std::string damaged = p.substr(0, p.size() - 30);
  writeFile(desk.outbound / "1e150001.out", damaged);
  const auto refused = desk.send();
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.err.find("damaged"), std::string::npos) << refused.err;
  EXPECT_EQ(desk.packet(), damaged);
  fs::remove(desk.outbound / "1e150001.out");
  ASSERT_EQ(desk.send().code, 0);
  EXPECT_EQ(values(desk.unpacked(desk.packet())), std::set<std::string>{form("Aurora II")});
}

TEST(NetmailSend, ABusyNodeAndAMissingOutboundSendNothing) {
  Desk desk;
  desk.member("Jane Doe", form("Aurora"));
  writeFile(desk.outbound / "1e150001.bsy", "4242\n");  // the mailer is calling the node
  auto busy = desk.send();
  EXPECT_EQ(busy.code, 1);
  EXPECT_NE(busy.err.find("calling 77:7701/1"), std::string::npos) << busy.err;
  EXPECT_EQ(desk.outboundNames(), std::set<std::string>{"1e150001.bsy"});

  SendOptions o = desk.options();
  o.outbound = (desk.root / "missing").string();
  auto missing = desk.send(o);
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("does not exist"), std::string::npos) << missing.err;

  // A record that does not read is not guessed at.
  const std::string record = desk.root.read("spool/.korvel-sent");
  desk.root.write("spool/.korvel-sent", "serial zz\n");
  auto broken = desk.send();
  EXPECT_EQ(broken.code, 1);
  EXPECT_NE(broken.err.find(".korvel-sent:1: not a line of the send record"), std::string::npos)
      << broken.err;
  desk.root.write("spool/.korvel-sent", record);

  fs::remove(desk.outbound / "1e150001.bsy");
  if (::geteuid() != 0) {  // root writes anywhere
    fs::permissions(desk.outbound, fs::perms::owner_read | fs::perms::owner_exec);
    auto denied = desk.send();
    fs::permissions(desk.outbound, fs::perms::owner_all);
    EXPECT_EQ(denied.code, 1);
    EXPECT_NE(denied.err.find("Permission denied"), std::string::npos) << denied.err;
    EXPECT_TRUE(desk.outboundNames().empty());
  }
  ASSERT_EQ(desk.send().code, 0);
  EXPECT_EQ(values(desk.unpacked(desk.packet())), std::set<std::string>{form("Aurora")});
  EXPECT_EQ(desk.outboundNames(), std::set<std::string>{"1e150001.out"});
}

// The outbound's names: another zone's folder beside the outbound, a
// point's folder, the crash flavour; the point kludges; the file attach.
TEST(NetmailSend, OutboundNamesZonesPointsFlavoursAndAttach) {
  Desk desk;
  desk.member("Jane Doe", form("Aurora"));
  SendOptions o = desk.options();
  o.coordinator = "2:5020/52.3";
  o.address = "77:7701/10.1";
  o.flavour = "crash";
  o.attach = true;
  const auto run = desk.send(o);
  ASSERT_EQ(run.code, 0) << run.err;
  const fs::path folder = desk.root / "outb.002" / "139c0034.pnt";
  const std::string p = readFile(folder / "00000003.cut");
  ASSERT_FALSE(p.empty()) << run.out;
  const Packet packet = readPacket(p);
  EXPECT_EQ(formatFtnAddress(packet.h.to), "2:5020/52.3");
  EXPECT_EQ(formatFtnAddress(packet.h.from), "77:7701/10.1");
  ASSERT_EQ(packet.messages.size(), 1u);
  const NetMessage& m = packet.messages[0];
  EXPECT_EQ(kludgeValue(m.text, "INTL").value_or(""), "2:5020/52 77:7701/10");
  EXPECT_EQ(kludgeValue(m.text, "FMPT").value_or(""), "1");
  EXPECT_EQ(kludgeValue(m.text, "TOPT").value_or(""), "3");
  EXPECT_EQ(m.attribute & (kAttrCrash | kAttrFileAttached), kAttrCrash | kAttrFileAttached);
  // The attached copy, named in the subject and in the flow file, deleted
  // by the mailer once sent.
  EXPECT_EQ(readFile(folder / m.subject), form("Aurora"));
  EXPECT_EQ(readFile(folder / "00000003.clo"), "^" + (fs::absolute(folder) / m.subject).string() + "\n");
}

TEST(NetmailSend, FormsThatCannotBeMessageTextAreRefused) {
  struct Case {
    std::string bytes;
    std::string why;
  };
  for (const Case& c :
       std::vector<Case>{{std::string("A\r\nB\0C\r\n", 8), "a zero byte at byte 4"},
                         {"A\r\n\x01PID: x\r\n", "a line beginning with a Ctrl-A at byte 3"},
                         {"A\nB\r\n", "a line feed without a carriage return before it at byte 1"},
                         {"A\rB\r\n", "a carriage return without a line feed after it at byte 1"},
                         {"A\r\n##EOF", "its last line has no line end"}}) {
    std::string why;
    EXPECT_FALSE(formToText(c.bytes, why).has_value()) << c.why;
    EXPECT_EQ(why, c.why);
  }
  std::string why;
  const std::string f = form("\x8d\x1a");  // a soft return and a Ctrl-Z are the PC's characters here
  const auto text = formToText(f, why);
  ASSERT_TRUE(text.has_value()) << why;
  EXPECT_EQ(textToForm(*text), f);
  // Kludges before and after, and line feeds a mail program put after the
  // CRs, are not the form's.
  EXPECT_EQ(textToForm("\x01MSGID: 1:1/1 1\r" + *text + "\x01Via 1:1/1\r"), f);
  EXPECT_EQ(textToForm("A\r\nB\r"), "A\r\nB\r\n");

  Desk desk;
  desk.member("Jane Doe", "Application Form\r\n03 bad\r\n##EOF");  // no line end
  desk.member("John Roe", form("Prairie"));
  std::string huge = "Application Form\r\n";
  while (huge.size() <= 64 * 1024) huge += "03 " + std::string(60, 'x') + "\r\n";
  desk.member("Ann Poe", huge + "##EOF\r\n");
  const auto run = desk.send();
  EXPECT_EQ(run.code, 1);
  EXPECT_NE(run.err.find("its last line has no line end"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("is larger than 65536 bytes; not sent"), std::string::npos) << run.err;
  EXPECT_EQ(values(desk.unpacked(desk.packet())), std::set<std::string>{form("Prairie")});
}

TEST(NetmailSend, TheConfigurationFileAndItsMistakes) {
  Desk desk;
  desk.member("Jane Doe", form("Aurora"));
  desk.root.write("send.conf",
                  "# the board\naddress 77:7701/10\ncoordinator 77:7701/1\npassword \"SECRET\"\n"
                  "outbound " +
                      desk.outbound.string() + "\nforms-spool " + desk.spool.string() +
                      "\nboard \"Lakeside BBS\"\nwait 0\n");
  SendOptions o;
  o.config = desk.root.file("send.conf");
  o.board = "Given Here";  // the command line wins
  const auto run = desk.send(o);
  ASSERT_EQ(run.code, 0) << run.err;
  const Packet packet = readPacket(desk.packet());
  EXPECT_EQ(packet.h.password, "SECRET");
  ASSERT_EQ(packet.messages.size(), 1u);
  EXPECT_EQ(packet.messages[0].subject, "Given Here: application form KORVEL.APP");

  struct Case {
    std::string line;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{{"colour blue", "bad.conf:1: unknown key \"colour\""},
                                         {"password TOOLONGPASSWORD", "more than 8 characters"},
                                         {"coordinator 77:7701", "is not an address"},
                                         {"flavour hold", "normal or crash"},
                                         {"attach maybe", "attach is yes or no"}}) {
    desk.root.write("bad.conf",
                    c.line + "\naddress 77:7701/10\ncoordinator 77:7701/1\noutbound /x\nforms /x\n");
    SendOptions bad;
    bad.config = desk.root.file("bad.conf");
    const auto r = desk.send(bad);
    EXPECT_EQ(r.code, 64) << c.line;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.line << ": " << r.err;
  }
}

// Sends in processes of their own, at once, while members keep saving:
// every form's last version goes, and no version goes twice.
TEST(NetmailSend, SendsSideBySideWithMembersSavingNeverLoseOrDouble) {
  Desk desk;
  const std::vector<std::string> names{"Jane Doe", "John Roe", "Ann Poe"};
  for (const auto& n : names) desk.member(n, form(n + " 0"));
  // The sends: korvel-vga itself, every process started before the members
  // hold anything (a child shares the descriptors, and so the locks, of
  // the process it came from until it runs its program), each waiting on a
  // pipe for its round.
  struct Sender {
    pid_t pid = 0;
    int go = -1;
  };
  std::vector<Sender> senders;
  for (int i = 0; i < 12; ++i) {
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    const std::vector<std::string> args{"/bin/sh",
                                        "-c",
                                        "read go; exec \"$0\" \"$@\"",
                                        KORVEL_VGA_BINARY,
                                        "send",
                                        "--forms-spool",
                                        desk.spool.string(),
                                        "--address",
                                        "77:7701/10",
                                        "--coordinator",
                                        "77:7701/1",
                                        "--outbound",
                                        desk.outbound.string(),
                                        "--wait",
                                        "30"};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    Sender sender;
    ASSERT_EQ(::posix_spawn(&sender.pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[0]);
    sender.go = pipeFds[1];
    senders.push_back(sender);
  }
  std::atomic<bool> saving{true};
  std::vector<std::thread> members;
  for (const auto& n : names)
    members.emplace_back([&, n] {
      // The desk's own save: written beside, moved into place on close.
      HostFiles files(desk.spool / memberFolderName(n));
      for (int i = 1; i <= 15; ++i) {
        ASSERT_EQ(files.hold("KORVEL.APP"), 0);
        FileHandle handle = 0;
        ASSERT_EQ(files.open("KORVEL.APP", OpenMode::Create, handle), 0);
        const std::string bytes = form(n + " " + std::to_string(i));
        ASSERT_EQ(files.write(handle, bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
        ASSERT_EQ(files.close(handle), 0);
        files.release("KORVEL.APP");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  // The mailer: takes each packet away under the busy flag, as binkd does.
  std::vector<std::string> taken;
  std::thread mailer([&] {
    while (saving) {
      const int bsy = ::open((desk.outbound / "1e150001.bsy").c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
      if (bsy >= 0) {
        const std::string p = desk.packet();
        if (!p.empty()) {
          taken.push_back(p);
          fs::remove(desk.outbound / "1e150001.out");
        }
        ::close(bsy);
        fs::remove(desk.outbound / "1e150001.bsy");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 3; ++i) {
      Sender& sender = senders[static_cast<size_t>(round * 3 + i)];
      ASSERT_EQ(::write(sender.go, "\n", 1), 1);
      ::close(sender.go);
    }
    for (int i = 0; i < 3; ++i) {
      int status = 0;
      ::waitpid(senders[static_cast<size_t>(round * 3 + i)].pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
  }
  for (auto& t : members) t.join();
  ASSERT_EQ(desk.send().code, 0);  // after the last save
  saving = false;
  mailer.join();
  if (!desk.packet().empty()) taken.push_back(desk.packet());

  std::multiset<std::string> sent;
  for (const std::string& p : taken) {
    EXPECT_EQ(readPacket(p).error, "");
    for (const std::string& f : formsIn(p)) sent.insert(f);
  }
  for (const std::string& f : sent) EXPECT_EQ(sent.count(f), 1u) << "sent twice: " << f;
  for (const auto& n : names) EXPECT_EQ(sent.count(form(n + " 15")), 1u) << n << "'s last form";
}

// Hostile packets: each is reported with the byte where it breaks, nothing
// is written for the broken message, and the good ones before it come out.
TEST(NetmailUnpack, HostilePacketsAreReportedWithTheirByte) {
  PacketHeader h;
  h.from = {77, 7701, 10, 0};
  h.to = {77, 7701, 1, 0};
  const std::string header = packetHeaderBytes(h);
  NetMessage good;
  good.from = h.from;
  good.to = h.to;
  good.date = "01 Jan 27  00:00:00";
  good.toName = "Coordinator";
  good.fromName = "../../Jane/Doe";
  good.subject = "form";
  std::string why;
  const std::string f = form("Aurora");
  good.text = "\x01MSGID: 77:7701/10 0000abcd\r\x01KORVEL-FORM: " + sha256Hex(f) + " KORVEL.APP\r" +
              *formToText(f, why);
  const std::string goodBytes = packedMessageBytes(good);
  const size_t second = header.size() + goodBytes.size();
  // A message's fixed part: 14 bytes and the 20 of the date.
  const std::string fixed = goodBytes.substr(0, 34);
  struct Case {
    const char* name;
    std::string bytes;
    size_t at;
    const char* what;
  };
  const std::vector<Case> cases{
      {"short header", header.substr(0, 40), 40, "the packet's header is short"},
      {"no end", header + goodBytes, second, "without its two zero bytes"},
      {"cut in a message", header + goodBytes + goodBytes.substr(0, 80), second + 66, "has no end"},
      {"a name of 200 bytes", header + goodBytes + fixed + std::string(200, 'N') + '\0', second + 34,
       "the name it is to runs past 36 bytes"},
      {"text without a NUL", header + goodBytes + fixed + "C" + '\0' + "J" + '\0' + "S" + '\0' + "text",
       second + 40, "the message's text has no end"},
      {"not a message", header + goodBytes + std::string("\x07\x00", 2) + std::string(40, 'x'), second,
       "its type is 7"},
      {"not a packet", std::string(18, 'x') + "\x09" + std::string(60, 'x'), 18, "not a Type 2 packet"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("p.pkt", c.bytes);
    fs::create_directory(dir / "out");
    std::ostringstream out, err;
    EXPECT_EQ(runUnpack({dir.file("p.pkt")}, dir.file("out"), out, err), 1) << c.name;
    EXPECT_NE(err.str().find("p.pkt: byte " + std::to_string(c.at) + ": "), std::string::npos)
        << c.name << ": " << err.str();
    EXPECT_NE(err.str().find(c.what), std::string::npos) << c.name << ": " << err.str();
    // Only the good first message, inside the folder, named by its sender.
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
      names.push_back(e.path().lexically_relative(dir.path()).string());
    std::sort(names.begin(), names.end());
    if (c.bytes.size() >= second)
      EXPECT_EQ(names, (std::vector<std::string>{"out", "out/jane-doe-0000abcd.APP", "p.pkt"})) << c.name;
    else
      EXPECT_EQ(names, (std::vector<std::string>{"out", "p.pkt"})) << c.name;
  }

  // 100 MB: a message whose text never ends (a sparse file).
  TempDir dir;
  dir.write("big.pkt", header + fixed + "C" + '\0' + "J" + '\0' + "S" + '\0' + std::string(2 << 20, 'x'));
  ASSERT_EQ(::truncate(dir.file("big.pkt").c_str(), 100 << 20), 0);
  fs::create_directory(dir / "out");
  std::ostringstream out, err;
  EXPECT_EQ(runUnpack({dir.file("big.pkt")}, dir.file("out"), out, err), 1);
  EXPECT_NE(err.str().find("big.pkt: byte 98: the message's text runs past 1048576 bytes"), std::string::npos)
      << err.str();
  EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// A form comes back byte for byte, never over a file that is there: the
// same form again is "already there", another one at its name gets a name
// of its own, and a form whose text was changed on the way is not written.
TEST(NetmailUnpack, NeverOverwritesAndChecksTheForm) {
  Desk desk;
  desk.member("Jane Doe", form("Aurora"));
  ASSERT_EQ(desk.send().code, 0);
  const std::string p = desk.packet();
  TempDir into;
  into.write("a.pkt", p);
  fs::create_directory(into / "out");
  std::ostringstream out1, err1;
  ASSERT_EQ(runUnpack({into.file("a.pkt")}, into.file("out"), out1, err1), 0) << err1.str();
  std::string name;
  for (const auto& e : fs::directory_iterator(into / "out")) name = e.path().filename().string();
  ASSERT_EQ(name.rfind("jane-doe-", 0), 0u) << name;
  EXPECT_EQ(readFile(into / "out" / name), form("Aurora"));

  std::ostringstream out2, err2;
  ASSERT_EQ(runUnpack({into.file("a.pkt")}, into.file("out"), out2, err2), 0);
  EXPECT_NE(out2.str().find("already there: " + name), std::string::npos) << out2.str();

  writeFile(into / "out" / name, "someone's own file\r\n");
  std::ostringstream out3, err3;
  ASSERT_EQ(runUnpack({into.file("a.pkt")}, into.file("out"), out3, err3), 0);
  EXPECT_EQ(readFile(into / "out" / name), "someone's own file\r\n");
  const std::string second = name.substr(0, name.size() - 4) + "-2.APP";
  EXPECT_EQ(readFile(into / "out" / second), form("Aurora"));

  std::string changed = p;
  const size_t at = changed.find("Aurora");
  changed[at] = 'X';
  into.write("b.pkt", changed);
  fs::create_directory(into / "out2");
  std::ostringstream out4, err4;
  EXPECT_EQ(runUnpack({into.file("b.pkt")}, into.file("out2"), out4, err4), 1);
  EXPECT_NE(err4.str().find("checksum differs"), std::string::npos) << err4.str();
  EXPECT_TRUE(fs::is_empty(into / "out2"));
}

}  // namespace
}  // namespace korvel::vga
