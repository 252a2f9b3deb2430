/*
 * Gives a harness run scripted keys, files built or cached in memory, and started drawing screens.
 * Keys and time share one virtual clock, which a delay advances and a key read may jump forward.
 * The resource file has to be in the machine's memory before the rig is built, because the rig's
 * constructor reads the font and background from it.
 */
#include "fuzz_machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "screen/palette.h"
#include "screen/resource_layout.h"

namespace korvel::fuzz {

// --- The machine ---------------------------------------------------------------

void FuzzMachine::setKeys(std::string_view keys, unsigned gapMs) {
  keys_ = std::string(keys);
  nextKey_ = 0;
  gapMs_ = gapMs;
  keyDue_ = clock_ + gapMs;
}

// A test does not move the clock, so a polling loop sees the key once its own delays reach the due
// time. With no keys left it throws, or such a loop would wait forever.
bool FuzzMachine::keyPressed() {
  if (nextKey_ >= keys_.size()) throw HostStop{3, "keys ended"};
  return clock_ >= keyDue_;
}

uint8_t FuzzMachine::readKey() {
  if (nextKey_ >= keys_.size()) throw HostStop{3, "keys ended"};
  clock_ = std::max(clock_, keyDue_);
  const auto key = static_cast<uint8_t>(keys_[nextKey_++]);
  // With a gap of 50, a key read at 100 makes the next due at 150; after a 0 the scan code is due
  // at 100, with no wait.
  keyDue_ = key == 0 ? clock_ : clock_ + gapMs_;
  return key;
}

// --- Fixed inputs ----------------------------------------------------------------

Bytes syntheticFontSection() {
  Bytes out = {'K', 'F', 'N', 'T', 0, 1, 8};
  for (int c = 0; c < 256; ++c) {
    out.push_back(static_cast<char>(c));
    out.push_back(5);
    // Every code draws differently: row r has four pixels of ink when bit r
    // of the code is set, else one.
    for (int row = 0; row < 8; ++row) out.push_back(c == ' ' ? 0 : ((c >> row) & 1) ? 0x0F : 0x01);
  }
  return out;
}

Bytes syntheticResourceFile(uint16_t mapWidth, uint16_t mapHeight) {
  // Zeros fill everything up to the font's offset, so the font appended last lands exactly there.
  Bytes out(resource::kFontOffset, '\0');
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      out[resource::kBackgroundOffset + y * kScreenWidth + x] = static_cast<char>((x + y) % 64);
  char* map = out.data() + resource::kMapOffset;
  map[0] = static_cast<char>(mapWidth & 0xFF);
  map[1] = static_cast<char>(mapWidth >> 8);
  map[2] = static_cast<char>(mapHeight & 0xFF);
  map[3] = static_cast<char>(mapHeight >> 8);
  // The values stop at the section's limit, while the header keeps the size asked for. Even 65535
  // x 65535 fits the 32-bit product.
  const uint32_t values = std::min<uint32_t>(uint32_t{mapWidth} * mapHeight,
                                             resource::kMapSectionLimit - resource::kMapHeaderBytes);
  for (uint32_t i = 0; i < values; ++i) map[resource::kMapHeaderBytes + i] = static_cast<char>((i * 7) % 70);
  out += syntheticFontSection();
  return out;
}

std::shared_ptr<const Bytes> sourceFile(const std::string& relativePath) {
  static std::map<std::string, std::shared_ptr<const Bytes>> cache;
  auto it = cache.find(relativePath);
  if (it != cache.end()) return it->second;
  const std::string path = std::string(KORVEL_FUZZ_SOURCE_DIR) + "/" + relativePath;
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "korvel fuzz: cannot read %s\n", path.c_str());
    std::abort();
  }
  std::ostringstream s;
  s << f.rdbuf();
  auto bytes = std::make_shared<const Bytes>(s.str());
  cache[relativePath] = bytes;
  return bytes;
}

GfxRig::GfxRig(Platform& platform) : ui{platform, screen, font} {
  clearFont(font);
  buildDefaultPalette(screen.palette);
  loadFont(platform, font, resource::kFileName, static_cast<int32_t>(resource::kFontOffset));
  setVideoMode(platform, kModeGraphics);
  openResourceFile(platform, screen);
  loadBackground(platform, screen);
  closeResourceFile(platform, screen);
  loadWindowBanks(platform, screen.palette);
  screen.workScreen = allocateScreen(platform);
  screen.scratchScreen = allocateScreen(platform);
}

}  // namespace korvel::fuzz
