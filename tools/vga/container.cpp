/*
 * Converts between pictures and the sections of the program's resource file, and puts such a file
 * together or reports on it. A built file is laid out in order: mark, background, map size and
 * values, zero filling up to the fixed font offset, then the font section. An inspection first
 * runs the program's own loaders over the bytes, keeps their results and error codes in one
 * ProgramView, and then writes the report from that view and the raw bytes. Size and file failures
 * are thrown as VgaError, while faults an inspection finds are collected in its result.
 */
#include "vga/container.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "font/font.h"
#include "screen/map_section.h"
#include "screen/resource_layout.h"
#include "screen/screen.h"
#include "vga/resource_image.h"
#include "vga/vga_error.h"

namespace korvel::vga {

namespace res = korvel::resource;

namespace {

// The array is as long as the background's offset, so the background can follow it directly in
// buildContainer. A longer mark would not compile, and places left over would be zero.
constexpr std::array<uint8_t, res::kBackgroundOffset> kFileMark = {'K', 'O', 'R', 'V', 'G', 'A', 0x1A};

std::string hex2(unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02X", value & 0xFFu);
  return buffer;
}

}  // namespace

std::vector<uint8_t> backgroundFromPicture(const GreyPicture& picture) {
  if (picture.width != kScreenWidth || picture.height != kScreenHeight) {
    throw VgaError("the background must be 320 x 200 pixels, this one is " + std::to_string(picture.width) +
                   " x " + std::to_string(picture.height));
  }
  std::vector<uint8_t> out(res::kBackgroundBytes);
  for (size_t i = 0; i < out.size(); ++i) out[i] = greyToLevel(picture.grey[i]);
  return out;
}

// Takes 32-bit sizes so that a picture is judged before its size is narrowed: cast first, a width
// of 65537 would turn into 1 and pass. The two limits alone are not enough, because the product of
// width and height decides whether the values run into the font section. A section that ends
// exactly at the font offset is accepted.
void checkMapFits(uint32_t width, uint32_t height) {
  if (width < 1 || height < 1) throw VgaError("the map must be at least 1 x 1 pixels");
  if (width > res::kMapMaxWidth || height > res::kMapMaxHeight) {
    throw VgaError("the map is " + std::to_string(width) + " x " + std::to_string(height) +
                   " pixels; the screen takes at most " + std::to_string(res::kMapMaxWidth) + " x " +
                   std::to_string(res::kMapMaxHeight));
  }
  const uint64_t end =
      res::mapSectionEnd(res::MapSize{static_cast<uint16_t>(width), static_cast<uint16_t>(height)});
  if (end > res::kFontOffset) {
    throw VgaError("the map is " + std::to_string(width) + " x " + std::to_string(height) + " = " +
                   std::to_string(width * height) + " values; the map section holds at most " +
                   std::to_string(res::kMapSectionLimit - res::kMapHeaderBytes) +
                   " before the font section at byte " + std::to_string(res::kFontOffset));
  }
}

MapPicture mapFromPicture(const GreyPicture& picture) {
  checkMapFits(picture.width, picture.height);
  MapPicture map;
  map.width = static_cast<uint16_t>(picture.width);
  map.height = static_cast<uint16_t>(picture.height);
  map.values.resize(picture.grey.size());
  for (size_t i = 0; i < map.values.size(); ++i) {
    // Alpha 127 is transparent and 128 opaque. The scale is turned round on the way: with
    // kMapDarkest at 63, level 0 is stored as 63 and level 10 as 53.
    map.values[i] = picture.alpha[i] < 128
                        ? res::kMapTransparent
                        : static_cast<uint8_t>(res::kMapDarkest - greyToLevel(picture.grey[i]));
  }
  return map;
}

GreyPicture pictureFromMap(const MapPicture& map) {
  GreyPicture picture;
  picture.width = map.width;
  picture.height = map.height;
  picture.grey.resize(map.values.size());
  picture.alpha.resize(map.values.size());
  for (size_t i = 0; i < map.values.size(); ++i) {
    // The cap comes first because a value above kMapDarkest would make the subtraction negative
    // and wrap in the cast. A stored 200 counts as 63 and gives level 0; a stored 53 gives level
    // 10.
    const uint8_t v = std::min<uint8_t>(map.values[i], res::kMapDarkest);
    picture.grey[i] = v == res::kMapTransparent ? 0 : levelToGrey(static_cast<uint8_t>(res::kMapDarkest - v));
    picture.alpha[i] = v == res::kMapTransparent ? 0 : 255;
  }
  return picture;
}

// The caller must pass a whole background, as the loop reads one byte for each of the 64000
// pixels. A value of 200 shows as 200 & 63 = 8.
GreyPicture pictureFromBackground(const std::vector<uint8_t>& background) {
  GreyPicture picture;
  picture.width = kScreenWidth;
  picture.height = kScreenHeight;
  picture.grey.resize(res::kBackgroundBytes);
  picture.alpha.assign(res::kBackgroundBytes, 255);
  // Pixels of banks 1 to 3 show their intensity; the grey ramp is bank 0.
  for (size_t i = 0; i < picture.grey.size(); ++i) picture.grey[i] = levelToGrey(background[i] & 63);
  return picture;
}

std::vector<uint8_t> buildContainer(const std::vector<uint8_t>& background, const MapPicture* map,
                                    const ImportedFont& font) {
  // The sections are appended one after another, so a background of another length would shift the
  // map away from its fixed offset.
  if (background.size() != res::kBackgroundBytes) throw VgaError("the background must be 64000 bytes");
  MapPicture empty{1, 1, {res::kMapTransparent}};
  const MapPicture& section = map ? *map : empty;
  checkMapFits(section.width, section.height);
  if (section.values.size() != size_t{section.width} * section.height) {
    throw VgaError("the map's values do not match its size");
  }
  std::vector<uint8_t> out;
  out.reserve(res::kFontOffset);
  out.insert(out.end(), kFileMark.begin(), kFileMark.end());
  out.insert(out.end(), background.begin(), background.end());
  std::array<uint8_t, res::kMapHeaderBytes> header{};
  res::writeMapHeader(res::MapSize{section.width, section.height}, header.data());
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), section.values.begin(), section.values.end());
  // Fills with zeros up to the font offset. checkMapFits has run by now, so the map cannot reach
  // beyond that offset and resize cannot cut off its values.
  out.resize(res::kFontOffset, 0);
  const std::vector<uint8_t> fontBytes = fontSection(font);
  out.insert(out.end(), fontBytes.begin(), fontBytes.end());
  return out;
}

namespace {

// What the program's start makes of the file, each section read by the
// program's own loader, in the program's order: the font, the background,
// the two other screens; the map as the node map reads it.
struct ProgramView {
  explicit ProgramView(const std::vector<uint8_t>& file) : image(file) {}

  ResourceImage image;
  FontState font;
  // False with fontError 0 means that the loader stopped early without throwing; with fontError
  // set it means that the loader threw.
  bool fontComplete = false;
  int fontError = 0;
  uint32_t fontShortAt = 0;
  uint32_t glyphHeap = 0;
  ScreenState screen;
  int backgroundError = 0;
  int screensError = 0;
  std::unique_ptr<MapPixels> pixels = std::make_unique<MapPixels>();
  MapSection map;
  int mapError = 0;
  uint32_t mapShortAt = 0;
};

// Each section has its own catch, which keeps the error code and lets the next section be read, so
// one inspection can report faults in several. The image is shared throughout: glyphs, background
// and the two further screens draw on one heap, so loading them in another order could change
// which of them runs out of room.
void readAsTheProgramDoes(ProgramView& view) {
  ResourceImage& image = view.image;
  clearFont(view.font);
  try {
    view.fontComplete = loadFont(image, view.font, res::kFileName, static_cast<int32_t>(res::kFontOffset));
  } catch (const RunError& e) {
    view.fontError = e.code;
    // Copied at once, because the map read later asks the same image for its own short read.
    view.fontShortAt = image.shortReadAt();
  }
  view.glyphHeap = image.heapUsed();
  try {
    openResourceFile(image, view.screen);
    loadBackground(image, view.screen);
    closeResourceFile(image, view.screen);
  } catch (const RunError& e) {
    view.backgroundError = e.code;
  }
  // With no background the program has already stopped, so the other screens are not tried.
  if (view.backgroundError == 0) {
    try {
      view.screen.workScreen = allocateScreen(image);
      view.screen.scratchScreen = allocateScreen(image);
    } catch (const RunError& e) {
      view.screensError = e.code;
    }
  }
  view.pixels->fill(0);
  try {
    view.map = readMapSection(image, *view.pixels);
  } catch (const RunError& e) {
    view.mapError = e.code;
    view.mapShortAt = image.shortReadAt();
  }
}

}  // namespace

Inspection inspectContainer(const std::vector<uint8_t>& file) {
  Inspection result;
  std::ostringstream out;
  auto problem = [&](const std::string& text) {
    out << "problem: " << text << "\n";
    result.problems = true;
    result.problemList.push_back(text);
  };
  out << "file: " << file.size() << " bytes\n";
  ProgramView view(file);
  readAsTheProgramDoes(view);

  // Background.
  const size_t backgroundEnd = res::kBackgroundOffset + res::kBackgroundBytes;
  // A background that found no room on the heap is no sign of a short file; it is reported with
  // the heap at the end.
  if (view.backgroundError != 0 && view.backgroundError != ioerr::kHeapOverflow) {
    problem("the file ends at byte " + std::to_string(file.size()) + ", inside the background (bytes " +
            std::to_string(res::kBackgroundOffset) + " to " + std::to_string(backgroundEnd - 1) +
            "); the program stops at start with run-time error " + std::to_string(ioerr::kDiskRead));
  } else if (view.screen.backgroundImage) {
    const ScreenBuffer& picture = *view.screen.backgroundImage;
    const auto [low, high] = std::minmax_element(picture.begin(), picture.end());
    const auto banked = std::count_if(picture.begin(), picture.end(), [](uint8_t b) { return b > 63; });
    out << "background: " << kScreenWidth << " x " << kScreenHeight << " at byte " << res::kBackgroundOffset
        << ", values " << int{*low} << " to " << int{*high} << ", " << banked
        << " pixels outside the grey ramp (0..63)\n";
  }

  // Map section.
  if (view.mapError != 0 && view.mapShortAt < res::kMapOffset + res::kMapHeaderBytes) {
    problem("the file ends before the map section's size at byte " + std::to_string(res::kMapOffset) +
            "; opening the map stops the program with run-time error " + std::to_string(ioerr::kDiskRead));
  } else {
    // A read that stopped inside the values had the size already.
    const res::MapSize size = view.mapError != 0 ? res::readMapHeader(&file[res::kMapOffset]) : view.map.size;
    const uint64_t end = res::mapSectionEnd(size);
    out << "map: " << size.width << " x " << size.height << " at byte " << res::kMapOffset
        << ", values end at byte " << end << " (the font section starts at " << res::kFontOffset << ")\n";
    if (!mapSizeUsable(size.width, size.height)) {
      // Several reasons can apply to one size and each is reported; the flag lets the general
      // message stand in when none of them does.
      bool named = false;
      const auto reason = [&](const std::string& text) {
        problem(text + "; the map window shows the background without the map, and the markers");
        named = true;
      };
      if (size.width == 0 || size.height == 0) reason("the map has a width or height of 0");
      if (size.width > res::kMapMaxWidth)
        reason("the map is wider than " + std::to_string(res::kMapMaxWidth) + " pixels");
      if (size.height > res::kMapMaxHeight)
        reason("the map is higher than " + std::to_string(res::kMapMaxHeight) + " rows");
      if (end > res::kFontOffset) reason("the map's values run into the font section");
      if (!named)
        problem(
            "the map's size is outside what the program draws; the map window shows the background "
            "without the map, and the markers");
    } else if (view.mapError != 0) {
      problem(
          "the file ends inside the map's values; opening the map stops the program with run-time error " +
          std::to_string(ioerr::kDiskRead));
    } else {
      // The values lie row after row without gaps, so the first width times height of the buffer
      // are the map: 3 x 2 uses 6.
      const auto first = view.pixels->begin();
      const auto last = first + static_cast<std::ptrdiff_t>(uint32_t{size.width} * size.height);
      const auto transparent = std::count(first, last, res::kMapTransparent);
      const auto over = std::count_if(first, last, [](uint8_t v) { return v > res::kMapDarkest; });
      out << "map values: " << transparent << " transparent (1), " << over << " above 63 (read as 63)\n";
    }
  }

  // Font section.
  if (view.fontError != 0 && view.fontShortAt < res::kFontOffset + res::kFontHeaderBytes) {
    problem("the file ends before the font header at byte " + std::to_string(res::kFontOffset) +
            " (the program stops there at start)");
  } else {
    const FontHeader& header = view.font.font.header;
    std::string mark;
    for (uint32_t i = 0; i < res::kFontBytesPerRowAt; ++i)
      mark += (header.bytes[i] >= 32 && header.bytes[i] < 127) ? static_cast<char>(header.bytes[i]) : '.';
    const unsigned bytesPerRow = header.bytesPerRow();
    const unsigned glyphRows = header.glyphRows();
    out << "font: header \"" << mark << "\", bytesPerRow " << bytesPerRow << ", glyphRows " << glyphRows
        << ", glyph box " << 8 * bytesPerRow << " x " << glyphRows << "\n";
    if (bytesPerRow == 0 || glyphRows == 0)
      problem("the font header gives a glyph box of size 0; the glyphs draw nothing and no text shows");

    // The records as they lie in the file, for what the loader keeps no
    // trace of: how many there are and which codes come twice.
    const size_t recordBytes = res::glyphRecordBytes(header.bytesPerRow(), header.glyphRows());
    const size_t firstRecord = res::kFontOffset + res::kFontHeaderBytes;
    std::array<int, 256> seen{};
    size_t records = 0;
    // Whole records alone are counted, by the code in their first byte. With records of 18 bytes
    // and 40 bytes after the header, two are counted and the 4 left over are not.
    for (size_t at = firstRecord; at + recordBytes <= file.size(); at += recordBytes) {
      ++seen[file[at]];
      ++records;
    }
    if (view.fontError != 0) {
      // Rounds the place of the short read down to the start of its record: with 18-byte records
      // and a stop 40 bytes in, 40 / 18 * 18 = 36. The subtraction cannot wrap, because smaller
      // positions were taken by the branch for a missing header.
      const size_t cut = firstRecord + (view.fontShortAt - firstRecord) / recordBytes * recordBytes;
      problem("the last glyph record (code 0x" + hex2(file[cut]) + " at byte " + std::to_string(cut) +
              ") is cut short by the end of the file; the program stops at start with run-time error " +
              std::to_string(view.fontError));
    } else if (!view.fontComplete) {
      problem("the glyph bitmaps do not fit the program's heap of " + std::to_string(kProgramHeapBytes) +
              " bytes: the font loader stops early and the codes after stay empty");
    }

    // What the loader made of them.
    int defined = 0;
    int minAdvance = 256;
    int maxAdvance = -1;
    std::string twice;
    std::string missing;
    for (int c = 0; c < 256; ++c) {
      const GlyphEntry& glyph = view.font.font.glyphs[static_cast<std::size_t>(c)];
      if (glyph.present) {
        ++defined;
        minAdvance = std::min<int>(minAdvance, glyph.advance);
        maxAdvance = std::max<int>(maxAdvance, glyph.advance);
      } else {
        missing += " " + hex2(static_cast<unsigned>(c));
      }
      if (seen[static_cast<std::size_t>(c)] > 1) twice += " " + hex2(static_cast<unsigned>(c));
    }
    // The two numbers differ when codes repeat or the loader stops early: records for 41, 41 and
    // 42 give 3 records and 2 codes.
    out << "glyphs: " << records << " records, " << defined << " codes";
    if (defined > 0) out << ", advance " << minAdvance << " to " << maxAdvance;
    out << "\n";
    if (records == 0) problem("the font section holds no glyph records: no text would show");
    if (!twice.empty()) out << "codes given twice (the later record wins):" << twice << "\n";
    if (!missing.empty()) out << "codes without a glyph:" << missing << "\n";

    // The heap after the glyphs: the three screens come next, unchecked.
    out << "heap: glyph bitmaps " << view.glyphHeap << " bytes, then three screens of "
        << res::kBackgroundBytes << ", of " << kProgramHeapBytes << "\n";
    // The background is the first of the three screens, so running out while loading it or while
    // allocating the others leads to the same message.
    if (view.backgroundError == ioerr::kHeapOverflow || view.screensError == ioerr::kHeapOverflow) {
      problem(
          "the glyph bitmaps leave no room for the three screens: the program stops at start with run-time "
          "error " +
          std::to_string(ioerr::kHeapOverflow));
    }
  }
  out << (result.problems ? "result: problems found\n" : "result: no problems found\n");
  result.text = out.str();
  return result;
}

std::vector<uint8_t> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw VgaError(path + ": cannot open the file");
  // The extra parentheses keep this from being parsed as a function declaration. The stream buffer
  // iterators copy the bytes as they are, where formatted reading would skip white space.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw VgaError(path + ": cannot read the file");
  return bytes;
}

void writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw VgaError(path + ": cannot create the file");
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, and a failure there sets the stream's state. Left to
  // the destructor, such a failure would go unnoticed, so the test comes after.
  out.close();
  if (!out) throw VgaError(path + ": cannot write the file");
}

}  // namespace korvel::vga
