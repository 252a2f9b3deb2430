// Saved forms carried to the network's coordinator as netmail: `send`
// writes each new or changed form of a forms folder or a spool as a message
// into a packet in the BinkleyTerm-style outbound a mailer (binkd) sends
// from; `unpack` turns received packets back into form files.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::vga {

// What `send` is given, from the command line over the configuration file.
struct SendOptions {
  std::string config;       // a file of "key value" lines; "" for none
  std::string forms;        // a forms folder (--forms)
  std::string spool;        // a spool of members' folders (--forms-spool)
  std::string directory;    // the network's folder (-C): the template and the board's name
  std::string address;      // this board's address
  std::string coordinator;  // the coordinator's address
  std::string coordinatorName;
  std::string password;        // the packet password, up to 8 characters
  std::string outbound;        // the outbound folder of this board's zone
  std::string board;           // the board's name in the subject
  std::string flavour;         // "normal" or "crash"
  std::optional<bool> attach;  // the form file attached too
  std::optional<int> wait;     // seconds to wait for a busy outbound or another send
  int failWrite = 0;           // test seam: the n-th write step fails
};

// Message text of a form file: each line ending in CR LF becomes a line
// ending in CR, the bytes as they are. Nothing when the file cannot be
// carried that way; `why` then says what stands in the way, and where.
std::optional<std::string> formToText(std::string_view form, std::string& why);
// The form file back from a message's text: the lines that are not kludges,
// each ending in CR LF (a line feed after a CR is dropped).
std::string textToForm(std::string_view text);

// Each returns the exit code: 0 done, 1 a failure (said on `err`), 64 a
// configuration that does not make sense.
int runSend(const SendOptions& options, std::ostream& out, std::ostream& err);
int runUnpack(const std::vector<std::string>& packets, const std::string& into, std::ostream& out,
              std::ostream& err);

}  // namespace korvel::vga
