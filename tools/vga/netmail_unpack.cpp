// korvel-vga unpack: the forms in received packets written back as form
// files, byte for byte the member's, each named by its sender and message
// id, never over a file that is there.

#include <cstring>
#include <ostream>

#include "platform/forms_folder.h"
#include "platform/host_folder.h"
#include "vga/ftn_packet.h"
#include "vga/netmail.h"

namespace korvel::vga {

namespace {

// Holds only a reference, so the HostFileReader must outlive it; in runUnpack both are locals of
// the same loop pass.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(HostFileReader& file) : file_(file) {}
  long read(char* buffer, size_t count) override { return file_.read(buffer, count); }

 private:
  HostFileReader& file_;
};

}  // namespace

namespace {

constexpr size_t kStoredHeaderSize = 190;

// Compares the last four characters with ASCII capitals folded, so "12.MSG" and "12.msg" both
// count as stored messages; runUnpack reads any other path as a packet.
bool endsInMsg(std::string_view path) {
  if (path.size() < 4) return false;
  std::string ext(path.substr(path.size() - 4));
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".msg";
}

// A stored message (a *.MSG file of a netmail area): its 190 bytes of
// header, names and subject in fixed fields, then the text up to a NUL or
// the file's end.
bool readStoredMessage(ByteSource& source, NetMessage& m, std::string& why, size_t& whyAt) {
  std::string bytes;
  char chunk[1 << 15];
  for (;;) {
    const long n = source.read(chunk, sizeof chunk);
    if (n < 0) {
      why = "the file cannot be read";
      whyAt = bytes.size();
      return false;
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
    // Checked after each chunk, so an oversized file is refused before it is all in memory. The
    // count covers everything after the header, including bytes past a NUL that would have been
    // dropped.
    if (bytes.size() > kStoredHeaderSize + PacketReader::kMaxText) {
      why = "the message's text runs past " + std::to_string(PacketReader::kMaxText) + " bytes";
      whyAt = kStoredHeaderSize;
      return false;
    }
  }
  if (bytes.size() < kStoredHeaderSize) {
    why = "the message's header is short: " + std::to_string(bytes.size()) + " of " +
          std::to_string(kStoredHeaderSize) + " bytes";
    whyAt = bytes.size();
    return false;
  }
  // Cuts a field at its first NUL. A field filled to its full width has none, and then the
  // string's own terminator stops strlen, so all its characters are kept.
  auto fixed = [&](size_t at, size_t size) {
    std::string f = bytes.substr(at, size);
    f.resize(std::strlen(f.c_str()));
    return f;
  };
  m = NetMessage{};
  m.fromName = fixed(0, 36);
  m.toName = fixed(36, 36);
  m.subject = fixed(72, 72);
  m.date = fixed(144, 20);
  // The search starts after the header, whose fields hold NULs of their own. A NUL at byte 200
  // gives 10 bytes of text; a file of exactly 190 bytes gives an empty text.
  const size_t nul = bytes.find('\0', kStoredHeaderSize);
  m.text =
      bytes.substr(kStoredHeaderSize, nul == std::string::npos ? std::string::npos : nul - kStoredHeaderSize);
  return true;
}

// One instance serves all the paths of a run, so the two counts add up across them and give the
// closing line and the exit code.
struct Unpacker {
  const HostFolder& folder;
  std::ostream& out;
  std::ostream& err;
  int failures = 0;
  int written = 0;

  void take(const std::string& where, const NetMessage& m) {
    // Mail without this line is reported but is not a failure, so it leaves the exit code alone.
    const auto form = kludgeValue(m.text, "KORVEL-FORM");
    if (!form) {
      out << where << "the message from \"" << m.fromName << "\" is no desk's form; left out\n";
      return;
    }
    const std::string sum = form->substr(0, form->find(' '));
    const std::string bytes = textToForm(m.text);
    // Compared before anything is written, so a form altered on its way leaves no file behind.
    if (sha256Hex(bytes) != sum) {
      err << where << "the form from \"" << m.fromName
          << "\" is not the one sent (its checksum differs); not written\n";
      ++failures;
      return;
    }
    std::string id;
    // Takes what follows the last space: "2:5020/1 1a2b3c4d" gives "1a2b3c4d". Without a space,
    // npos + 1 wraps to 0 and the whole value is used.
    if (const auto msgid = kludgeValue(m.text, "MSGID"))
      id = safeNamePart(msgid->substr(msgid->rfind(' ') + 1), 8);
    if (id.empty()) id = sum.substr(0, 8);
    std::string sender = safeNamePart(m.fromName, 40);
    if (sender.empty()) sender = "unknown";
    bool already = false;
    std::string why;
    const std::string base = sender + "-" + id;
    // The callback offers names by number: 1 gives "ann-1a2b3c4d.APP", 2 gives
    // "ann-1a2b3c4d-2.APP". An empty result means failure, with the reason in why.
    const std::string name = folder.addNew(
        [&](int n) { return base + (n == 1 ? "" : "-" + std::to_string(n)) + ".APP"; }, bytes, already, why);
    if (name.empty()) {
      err << where << "the form from \"" << m.fromName << "\": " << why << "\n";
      ++failures;
      return;
    }
    out << where << (already ? "already there: " : "") << name << " (from \"" << m.fromName << "\")\n";
    if (!already) ++written;
  }
};

}  // namespace

int runUnpack(const std::vector<std::string>& packets, const std::string& into, std::ostream& out,
              std::ostream& err) {
  // An optional lets the folder be built inside the try and still live through the loop, where
  // unpacker refers to it.
  std::optional<HostFolder> folder;
  try {
    folder.emplace(into, "folder");
  } catch (const HostFileError& e) {
    err << "korvel-vga unpack: " << e.what() << "\n";
    return 1;
  }
  Unpacker unpacker{*folder, out, err};
  for (const std::string& path : packets) {
    std::optional<HostFileReader> file;
    try {
      file.emplace(path);
    } catch (const HostFileError& e) {
      err << path << ": " << e.what() << "\n";
      ++unpacker.failures;
      // A path that fails is counted and passed over, so the remaining ones are still unpacked.
      continue;
    }
    FileSource source(*file);
    if (endsInMsg(path)) {
      NetMessage m;
      std::string why;
      size_t at = 0;
      if (readStoredMessage(source, m, why, at)) {
        unpacker.take(path + ": ", m);
      } else {
        err << path << ": byte " << at << ": " << why << "\n";
        ++unpacker.failures;
      }
      continue;
    }
    PacketReader reader(source);
    PacketHeader header;
    if (!reader.readHeader(header)) {
      err << path << ": byte " << reader.errorOffset() << ": " << reader.error() << "\n";
      ++unpacker.failures;
      continue;
    }
    NetMessage m;
    size_t at = 0;
    while (reader.next(m, at)) unpacker.take(path + ": byte " + std::to_string(at) + ": ", m);
    // The loop above ends both at the packet's end and on an error; only a non-empty error() tells
    // them apart. Forms taken before the error stay written.
    if (!reader.error().empty()) {
      err << path << ": byte " << reader.errorOffset() << ": " << reader.error() << "\n";
      ++unpacker.failures;
    }
  }
  out << unpacker.written << (unpacker.written == 1 ? " form" : " forms") << " written to " << into << "\n";
  return unpacker.failures > 0 ? 1 : 0;
}

}  // namespace korvel::vga
