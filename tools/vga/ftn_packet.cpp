/*
 * Writes and reads FTN mail packets: a fixed header, packed messages one after another, and two
 * zero bytes as the end. The writing side is plain functions that each return a string of bytes,
 * and the two closing zeros are left to whoever joins them. PacketReader goes the other way over a
 * source read in chunks: readHeader comes first, then next once per message until it returns
 * false. Its methods share one buffer, a position in it (at_), the position in the packet
 * (offset_) and the first error, which stops all further messages.
 */
#include "vga/ftn_packet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace korvel::vga {

namespace {

// Takes the leading digits off s. The limit is tested after each digit, so value cannot wrap
// however long the digits run, and a result fits 16 bits. On failure s is left as it was, though
// value has been changed.
bool readNumber(std::string_view& s, uint32_t& value) {
  size_t n = 0;
  value = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') {
    value = value * 10 + static_cast<uint32_t>(s[n] - '0');
    if (value > 65535) return false;
    ++n;
  }
  if (n == 0) return false;
  s.remove_prefix(n);
  return true;
}

void put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

// Low byte first, as put16 writes it. Each char goes through uint8_t because a signed char of 0x80
// or more would otherwise spread its sign over the high byte.
uint16_t get16(std::string_view s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8));
}

void putField(std::string& out, std::string_view text, size_t max) {
  text = text.substr(0, max);
  // A NUL inside would end the field early.
  for (char c : text) out.push_back(c == '\0' ? ' ' : c);
  out.push_back('\0');
}

}  // namespace

// Accepts zone:net/node with an optional .point; from '@' on the text is dropped, so
// "2:280/464.3@net" gives 2, 280, 464, 3. Zone 0 is refused, while net and node may be 0. Anything
// left over, or a dot without a number, refuses the whole address.
std::optional<FtnAddress> parseFtnAddress(std::string_view text) {
  if (const size_t at = text.find('@'); at != std::string_view::npos) text = text.substr(0, at);
  FtnAddress a;
  uint32_t v = 0;
  if (!readNumber(text, v) || v == 0 || text.empty() || text[0] != ':') return std::nullopt;
  a.zone = static_cast<uint16_t>(v);
  text.remove_prefix(1);
  if (!readNumber(text, v) || text.empty() || text[0] != '/') return std::nullopt;
  a.net = static_cast<uint16_t>(v);
  text.remove_prefix(1);
  if (!readNumber(text, v)) return std::nullopt;
  a.node = static_cast<uint16_t>(v);
  if (!text.empty() && text[0] == '.') {
    text.remove_prefix(1);
    if (!readNumber(text, v)) return std::nullopt;
    a.point = static_cast<uint16_t>(v);
  }
  if (!text.empty()) return std::nullopt;
  return a;
}

std::string formatFtnAddress(const FtnAddress& a) {
  std::string s = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  if (a.point != 0) s += "." + std::to_string(a.point);
  return s;
}

std::string packetHeaderBytes(const PacketHeader& h) {
  std::string out;
  out.reserve(kPacketHeaderSize);
  put16(out, h.from.node);
  put16(out, h.to.node);
  put16(out, h.year);
  put16(out, h.month);
  put16(out, h.day);
  put16(out, h.hour);
  put16(out, h.minute);
  put16(out, h.second);
  put16(out, 0);  // baud
  put16(out, 2);  // packet type
  // A sender with a point gets net 0xFFFF here and its real net in the auxiliary field below.
  // readHeader undoes this, so the two places must change together.
  put16(out, h.from.point != 0 ? 0xFFFF : h.from.net);
  put16(out, h.to.net);
  out.push_back(static_cast<char>(0xFE));  // product code, low byte: none assigned
  out.push_back(1);                        // major revision
  std::string password = h.password.substr(0, 8);
  password.resize(8, '\0');
  out += password;
  put16(out, h.from.zone);  // the zones again, where Type 2 readers look
  put16(out, h.to.zone);
  put16(out, h.from.point != 0 ? h.from.net : 0);  // auxiliary net
  // Stored low byte first this is 00 01, the capability word 0x0001 with its bytes swapped.
  // readHeader swaps it back and trusts the zones and points further on when both agree.
  put16(out, 0x0100);                              // capability word, bytes swapped: its copy for checking
  out.push_back(0);                                // product code, high byte
  out.push_back(2);                                // minor revision
  put16(out, 0x0001);                              // capability word: Type 2+
  put16(out, h.from.zone);
  put16(out, h.to.zone);
  put16(out, h.from.point);
  put16(out, h.to.point);
  out.append(4, '\0');  // product data
  return out;
}

// Zones and points have no place in these fixed fields, so they are not written. A zero byte ends
// each string, which is why putField turns one inside a name into a space and the text loop below
// leaves it out.
std::string packedMessageBytes(const NetMessage& m) {
  std::string out;
  put16(out, 2);
  put16(out, m.from.node);
  put16(out, m.to.node);
  put16(out, m.from.net);
  put16(out, m.to.net);
  put16(out, m.attribute);
  put16(out, 0);  // cost
  std::string date = m.date.substr(0, kDateLength);
  date.resize(kDateLength + 1, '\0');
  out += date;
  putField(out, m.toName, kToNameMax);
  putField(out, m.fromName, kFromNameMax);
  putField(out, m.subject, kSubjectMax);
  for (char c : m.text)
    if (c != '\0') out.push_back(c);
  out.push_back('\0');
  return out;
}

// Gives the 19 characters of a packed date, such as "05 Mar 24  07:08:09", with two spaces before
// the time. Month counts from 1: (3 + 11) % 12 is 2, "Mar". The remainders keep each number to two
// digits, so 2024 becomes 24.
std::string ftnDate(int year, int month, int day, int hour, int minute, int second) {
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02d %s %02d  %02d:%02d:%02d", day % 100, kMonths[(month + 11) % 12],
                year % 100, hour % 100, minute % 100, second % 100);
  return buf;
}

// Finds the first line that starts with byte 1 and then the name, and returns what follows the
// colon or space. With the name "MSGID", the line "MSGID: 2:280/464 1a2b" gives "2:280/464 1a2b",
// while "MSGIDX: 5" is passed over. A name with nothing after its colon gives an empty string, not
// nullopt.
std::optional<std::string> kludgeValue(std::string_view text, std::string_view name) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\r', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && line[0] == '\n') line.remove_prefix(1);
    if (line.empty() || line[0] != '\x01') continue;
    line.remove_prefix(1);
    // A line no longer than the name is skipped, so rest has at least one character when rest[0]
    // is read.
    if (line.size() <= name.size() || line.substr(0, name.size()) != name) continue;
    std::string_view rest = line.substr(name.size());
    if (rest[0] == ':')
      rest.remove_prefix(1);
    else if (rest[0] != ' ')
      continue;
    while (!rest.empty() && rest[0] == ' ') rest.remove_prefix(1);
    return std::string(rest);
  }
  return std::nullopt;
}

// Returns 0 once all bytes are handed out, which fill takes as the end of the source.
long MemorySource::read(char* buffer, size_t count) {
  const size_t n = std::min(count, bytes_.size() - at_);
  std::memcpy(buffer, bytes_.data() + at_, n);
  at_ += n;
  return static_cast<long>(n);
}

// Makes `want` bytes from at_ on available; false at the end of the
// source (or its error).
bool PacketReader::fill(size_t want) {
  if (buffer_.size() - at_ >= want) return true;
  // Used bytes are dropped before reading more, so the buffer does not grow with the packet. This
  // moves the data: a view or pointer into buffer_ does not outlive the next fill.
  if (at_ > 0) {
    buffer_.erase(0, at_);
    at_ = 0;
  }
  char chunk[1 << 15];
  while (buffer_.size() < want && !ended_) {
    const long n = source_.read(chunk, sizeof chunk);
    if (n < 0) {
      systemError_ = true;
      ended_ = true;
    } else if (n == 0) {
      ended_ = true;
    } else {
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }
  return buffer_.size() >= want;
}

// Returns false so that a caller can record the error and leave in one statement. After a read
// error the short data is only a consequence, so the message about the file replaces the caller's.
bool PacketReader::fail(size_t at, std::string what) {
  if (systemError_) what = "the file cannot be read here";
  error_ = std::move(what);
  errorOffset_ = at;
  return false;
}

bool PacketReader::field(std::string& out, size_t max, const char* what) {
  const size_t start = offset_;
  out.clear();
  for (;;) {
    if (!fill(1)) return fail(offset_, std::string("the packet ends inside the ") + what);
    const char c = buffer_[at_++];
    ++offset_;
    if (c == '\0') return true;
    // Tested after the check for the zero byte, so a field of exactly max characters passes and
    // one more fails. An overrun is reported at the field's start, a missing end where the data
    // stops.
    if (out.size() >= max)
      return fail(start, std::string("the ") + what + " runs past " + std::to_string(max + 1) +
                             " bytes without its end");
    out.push_back(c);
  }
}

bool PacketReader::readHeader(PacketHeader& h) {
  if (!fill(kPacketHeaderSize))
    return fail(buffer_.size(), "the packet's header is short: " + std::to_string(buffer_.size()) + " of " +
                                    std::to_string(kPacketHeaderSize) + " bytes");
  const std::string_view b(buffer_.data() + at_, kPacketHeaderSize);
  if (get16(b, 18) != 2)
    return fail(18, "not a Type 2 packet (its type is " + std::to_string(get16(b, 18)) + ")");
  h = PacketHeader{};
  h.from.node = get16(b, 0);
  h.to.node = get16(b, 2);
  h.year = get16(b, 4);
  h.month = get16(b, 6);
  h.day = get16(b, 8);
  h.hour = get16(b, 10);
  h.minute = get16(b, 12);
  h.second = get16(b, 14);
  h.from.net = get16(b, 20);
  h.to.net = get16(b, 22);
  h.password.assign(b.substr(26, 8));
  // A password of all eight characters has no zero byte in the packet; the string's own terminator
  // then stops strlen.
  h.password.resize(std::strlen(h.password.c_str()));
  h.from.zone = get16(b, 34);
  h.to.zone = get16(b, 36);
  const uint16_t capValid = get16(b, 40);
  const uint16_t cap = get16(b, 44);
  // Both copies of the capability word must agree: 0x0100 swapped is 0x0001, equal to cap, with
  // bit 0 set. Otherwise the zones read above stay and the points keep their defaults.
  const bool plus = (cap & 1) != 0 && static_cast<uint16_t>((capValid >> 8) | (capValid << 8)) == cap;
  if (plus) {
    if (get16(b, 46) != 0) h.from.zone = get16(b, 46);
    if (get16(b, 48) != 0) h.to.zone = get16(b, 48);
    h.from.point = get16(b, 50);
    h.to.point = get16(b, 52);
    if (h.from.net == 0xFFFF) h.from.net = get16(b, 38);
  }
  at_ += kPacketHeaderSize;
  offset_ += kPacketHeaderSize;
  return true;
}

// False means either the end of the packet or an error, and error_ is set just for the latter. The
// clean end is not remembered, so a caller stops at the first false. offset receives the position
// where this message starts.
bool PacketReader::next(NetMessage& m, size_t& offset) {
  if (!error_.empty()) return false;
  offset = offset_;
  if (!fill(2)) {
    // No byte left means the packet stopped between messages; a single byte left means it was cut
    // inside one.
    if (buffer_.size() - at_ == 0 && !systemError_)
      return fail(offset_, "the packet ends without its two zero bytes");
    return fail(offset_, "the packet ends inside a message's header");
  }
  const uint16_t type = get16(std::string_view(buffer_.data() + at_, 2), 0);
  if (type == 0) {
    at_ += 2;
    offset_ += 2;
    return false;  // the end
  }
  if (type != 2) return fail(offset_, "not a message here (its type is " + std::to_string(type) + ", not 2)");
  const size_t fixed = kMessageHeaderSize + kDateLength + 1;
  if (!fill(fixed)) return fail(offset_, "the packet ends inside a message's header");
  const std::string_view b(buffer_.data() + at_, fixed);
  m = NetMessage{};
  m.from.node = get16(b, 2);
  m.to.node = get16(b, 4);
  m.from.net = get16(b, 6);
  m.to.net = get16(b, 8);
  m.attribute = get16(b, 10);
  m.date.assign(b.substr(14, kDateLength + 1));
  // Twenty bytes with the NUL; a date without one is cut to its 19.
  m.date.resize(std::min(std::strlen(m.date.c_str()), kDateLength));
  at_ += fixed;
  offset_ += fixed;
  if (!field(m.toName, kToNameMax, "name it is to")) return false;
  if (!field(m.fromName, kFromNameMax, "name it is from")) return false;
  if (!field(m.subject, kSubjectMax, "subject")) return false;
  const size_t textStart = offset_;
  // Takes the text in whole buffered pieces, up to the zero byte or the end of the buffer, and
  // refills once a piece is used up. The size is checked before each append, so m.text never
  // exceeds kMaxText.
  for (;;) {
    if (at_ >= buffer_.size() && !fill(1))
      return fail(textStart, "the message's text has no end (no zero byte before the packet ends at byte " +
                                 std::to_string(offset_) + ")");
    const char* begin = buffer_.data() + at_;
    const size_t avail = buffer_.size() - at_;
    const void* nul = std::memchr(begin, '\0', avail);
    const size_t take = nul ? static_cast<size_t>(static_cast<const char*>(nul) - begin) : avail;
    if (m.text.size() + take > kMaxText)
      return fail(textStart,
                  "the message's text runs past " + std::to_string(kMaxText) + " bytes without its end");
    m.text.append(begin, take);
    at_ += take;
    offset_ += take;
    if (nul) {
      ++at_;
      ++offset_;
      return true;
    }
  }
}

}  // namespace korvel::vga
