// korvel-vga: builds, inspects and unpacks the resource file KORVEL.VGA, and
// checks a network's folder.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <vector>

#include "vga/check.h"
#include "vga/commands.h"
#include "vga/netmail.h"

// Declares the subcommands, lets CLI11 fill the local variables bound to their options, and passes
// those to the run function of the subcommand that was parsed; its result becomes the exit code.
// The options hold references to the variables, so each variable has to be declared before its
// option and outlive app.parse().
int main(int argc, char** argv) {
  CLI::App app{"korvel-vga: the toolkit of Korvel Member Desk for KORVEL.VGA and a network's folder"};
  app.set_version_flag("--version", std::string("korvel-vga ") + KORVEL_VERSION);
  // Exactly one subcommand per run: the chain of parsed() tests at the end relies on it.
  app.require_subcommand(1);

  korvel::vga::BuildOptions build;
  std::string mapPath;
  CLI::App* buildCommand =
      app.add_subcommand("build", "Build KORVEL.VGA from a background, a font and a map");
  buildCommand->add_option("--background", build.background, "320 x 200 PNG picture, shown as 64 greys")
      ->required()
      ->check(CLI::ExistingFile);
  buildCommand->add_option("--font", build.font, "bitmap font: BDF, PCF or PCF.gz")
      ->required()
      ->check(CLI::ExistingFile);
  CLI::Option* mapOption =
      buildCommand
          ->add_option("--map", mapPath,
                       "PNG map picture: alpha below 128 is transparent, otherwise value = 63 - grey level")
          ->check(CLI::ExistingFile);
  buildCommand->add_option("-o,--output", build.output, "the resource file to write")->required();

  std::string inspectPath;
  CLI::App* inspectCommand = app.add_subcommand("inspect", "Describe the sections of a resource file");
  inspectCommand->add_option("file", inspectPath, "resource file")->required();

  std::string extractPath;
  std::string backgroundOut;
  std::string mapOut;
  CLI::App* extractCommand = app.add_subcommand("extract", "Write the pictures of a resource file as PNG");
  extractCommand->add_option("file", extractPath, "resource file")->required();
  CLI::Option* backgroundOutOption =
      extractCommand->add_option("--background", backgroundOut, "PNG to write");
  CLI::Option* mapOutOption = extractCommand->add_option("--map", mapOut, "PNG to write");

  // The check for an existing directory applies to a folder given on the command line, not to this
  // default.
  std::string checkFolder = ".";
  CLI::App* checkCommand = app.add_subcommand(
      "check", "Check a network's folder: every file the program reads, by the program's own loaders");
  checkCommand->add_option("folder", checkFolder, "the folder to check (default: the current one)")
      ->check(CLI::ExistingDirectory);

  korvel::vga::SendOptions send;
  // These three are kept apart from send, and copied into it after parsing only when their option
  // was given. The 60 here is therefore not the fallback: without --wait, configure() takes the
  // file's value, or else its own 60.
  std::string flavour;
  bool attach = false;
  int wait = 60;
  CLI::App* sendCommand = app.add_subcommand(
      "send", "Send the new and changed saved forms to the coordinator as netmail, through the outbound");
  sendCommand->add_option("--config", send.config, "a file of \"key value\" lines giving any option below")
      ->check(CLI::ExistingFile);
  // None of these is marked required, since the configuration file may supply them; configure()
  // finds what is still missing once both are merged. An empty string means not given there, so
  // the file's value replaces it.
  sendCommand->add_option("--forms", send.forms, "the forms folder the desk runs with (--forms)");
  sendCommand->add_option("--forms-spool", send.spool, "the spool of members' folders (--forms-spool)");
  sendCommand->add_option("-C,--directory", send.directory,
                          "the network's folder: forms equal to its empty template are not sent");
  sendCommand->add_option("--address", send.address, "this board's address, e.g. 77:7701/10");
  sendCommand->add_option("--coordinator", send.coordinator, "the coordinator's address, e.g. 77:7701/1");
  sendCommand->add_option("--coordinator-name", send.coordinatorName,
                          "the name the messages are to (default: Coordinator)");
  sendCommand->add_option("--password", send.password, "the packet password (up to 8 characters)");
  sendCommand->add_option("--outbound", send.outbound, "the outbound folder of this board's zone");
  sendCommand->add_option("--board", send.board, "the board's name in the subject (default: its address)");
  // This restricts the command line only; a flavour from the configuration file is tested in
  // configure().
  CLI::Option* flavourOption =
      sendCommand->add_option("--flavour", flavour, "normal: sent at the next call; crash: at once")
          ->check(CLI::IsMember({"normal", "crash"}));
  CLI::Option* attachOption =
      sendCommand->add_flag("--attach", attach, "attach the form file to its message too");
  CLI::Option* waitOption =
      sendCommand
          ->add_option("--wait", wait, "seconds to wait for a busy outbound or another send (default 60)")
          ->check(CLI::Range(0, 3600));
  // The empty group hides the option from the help. Steps counts down from n: 2 makes the second
  // write step throw, and the default 0 makes none fail.
  sendCommand->add_option("--fail-write", send.failWrite, "test: the n-th write step fails")->group("");

  std::vector<std::string> packets;
  std::string into = ".";
  CLI::App* unpackCommand =
      app.add_subcommand("unpack", "Write the forms in received netmail packets back as form files");
  unpackCommand->add_option("packets", packets, "the packets to read")->required();
  unpackCommand->add_option("--into", into, "the folder the forms go to (default: the current one)")
      ->check(CLI::ExistingDirectory);

  // Usage errors exit with 64, and a command that does not exist is named.
  const std::vector<CLI::App*> commands = app.get_subcommands({});
  // Only a first argument without a leading dash is looked up, so --help and --version still reach
  // the parser.
  if (argc > 1 && argv[1][0] != '-' && std::none_of(commands.begin(), commands.end(), [&](const CLI::App* c) {
        return c->get_name() == argv[1];
      })) {
    std::cerr << "korvel-vga: unknown command \"" << argv[1]
              << "\" (commands: build, inspect, extract, check, send, unpack)\n";
    return 64;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also throws for --help and --version; exit() prints the text and returns 0 for those.
    // Its various codes for real errors all become 64.
    return app.exit(e) == 0 ? 0 : 64;
  }

  if (checkCommand->parsed()) return korvel::vga::runCheck(checkFolder, std::cout, std::cerr);
  if (sendCommand->parsed()) {
    // The count tells an option given from one left out, whatever its value: --wait 0 overrides a
    // wait of 30 in the file, while no --wait lets the 30 stand.
    if (flavourOption->count() > 0) send.flavour = flavour;
    if (attachOption->count() > 0) send.attach = attach;
    if (waitOption->count() > 0) send.wait = wait;
    return korvel::vga::runSend(send, std::cout, std::cerr);
  }
  if (unpackCommand->parsed()) return korvel::vga::runUnpack(packets, into, std::cout, std::cerr);

  if (buildCommand->parsed()) {
    if (mapOption->count() > 0) build.map = mapPath;
    return korvel::vga::runBuild(build, std::cout, std::cerr);
  }
  if (inspectCommand->parsed()) return korvel::vga::runInspect(inspectPath, std::cout, std::cerr);
  // Only extract can be left here, as the other five commands have returned.
  std::optional<std::string> background;
  std::optional<std::string> map;
  if (backgroundOutOption->count() > 0) background = backgroundOut;
  if (mapOutOption->count() > 0) map = mapOut;
  // Either option alone is enough, so neither could be marked required, and the parser accepts a
  // command line with none; that is a usage error as well, hence 64.
  if (!background && !map) {
    std::cerr << "korvel-vga: extract needs --background or --map\n";
    return 64;
  }
  return korvel::vga::runExtract(extractPath, background, map, std::cout, std::cerr);
}
