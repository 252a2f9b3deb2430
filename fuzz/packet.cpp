// A received netmail packet, as `korvel-vga unpack` reads it: the header,
// then message by message to the end or the first fault, and each message's
// form taken out of its text. A finding is a field longer than its limit, a
// fault placed beyond the bytes read, an offset that goes backwards, or a
// form whose text does not give back its bytes.
//
// Input: the packet's bytes. The same bytes are also tried as a form file:
// when they can go as a message's text, the text must give them back.
#include <string>

#include "harness.h"
#include "vga/ftn_packet.h"
#include "vga/netmail.h"

using namespace korvel::vga;
using korvel::fuzz::asText;
using korvel::fuzz::finding;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = asText(data, size);
  MemorySource source(bytes);
  PacketReader reader(source);
  PacketHeader header;
  if (reader.readHeader(header)) {
    if (header.password.size() > 8) finding("a password longer than 8 bytes");
    NetMessage m;
    size_t at = 0;
    size_t last = 0;
    while (reader.next(m, at)) {
      if (at < last || at >= size) finding("a message placed outside the packet or before the one before");
      last = at;
      if (m.toName.size() > kToNameMax || m.fromName.size() > kFromNameMax ||
          m.subject.size() > kSubjectMax || m.date.size() > kDateLength)
        finding("a field longer than its limit");
      if (m.text.size() > PacketReader::kMaxText || m.text.find('\0') != std::string::npos)
        finding("a text beyond its limit or with a zero byte");
      if (reader.offset() > size) finding("read past the packet");
      const std::string form = textToForm(m.text);
      std::string why;
      if (const auto text = formToText(form, why); text && textToForm(*text) != form)
        finding("a form taken from a message does not survive being sent again");
      (void)kludgeValue(m.text, "MSGID");
    }
  }
  if (!reader.error().empty() && reader.errorOffset() > size) finding("a fault placed past the packet's end");

  std::string why;
  if (const auto text = formToText(bytes, why); text && textToForm(*text) != bytes)
    finding("a form's text does not give back its bytes");
  return 0;
}
