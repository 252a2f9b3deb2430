#include "vga/commands.h"

#include <cstdio>
#include <filesystem>
#include <ostream>

#include "platform/cp437.h"
#include "screen/resource_layout.h"
#include "vga/container.h"
#include "vga/vga_error.h"

namespace korvel::vga {

namespace res = korvel::resource;

int runBuild(const BuildOptions& options, std::ostream& out, std::ostream& err) {
  try {
    const std::vector<uint8_t> background = backgroundFromPicture(readPng(options.background));
    std::optional<MapPicture> map;
    if (options.map) map = mapFromPicture(readPng(*options.map));
    const ImportedFont font = importFont(options.font);
    if (!font.missing.empty()) {
      err << "korvel-vga: warning: the font has no character for " << font.missing.size()
          << " codes of page 437; they stay empty:";
      for (uint8_t code : font.missing) {
        char buffer[24];
        std::snprintf(buffer, sizeof buffer, " %02X (U+%04X)", code,
                      static_cast<unsigned>(cp437::toUnicode(code)));
        err << buffer;
      }
      err << "\n";
    }
    const std::vector<uint8_t> file = buildContainer(background, map ? &*map : nullptr, font);
    // Write beside the target and move it into place, so that a failed
    // build never leaves half a resource file under the real name.
    const std::string temporary = options.output + ".part";
    std::error_code error;
    try {
      writeWholeFile(temporary, file);
    } catch (const VgaError&) {
      std::filesystem::remove(temporary, error);
      throw;
    }
    std::filesystem::rename(temporary, options.output, error);
    if (error) {
      std::filesystem::remove(temporary, error);
      throw VgaError(options.output + ": cannot move the new file into place");
    }
    out << options.output << ": " << file.size() << " bytes; map " << (map ? map->width : 1) << " x "
        << (map ? map->height : 1) << ", font box " << 8 * font.bytesPerRow << " x " << int{font.glyphRows}
        << ", " << font.glyphs.size() << " glyphs\n";
    return 0;
  } catch (const VgaError& e) {
    err << "korvel-vga: " << e.what() << "\n";
    return 1;
  }
}

int runInspect(const std::string& path, std::ostream& out, std::ostream& err) {
  try {
    const Inspection inspection = inspectContainer(readWholeFile(path));
    out << inspection.text;
    return inspection.problems ? 1 : 0;
  } catch (const VgaError& e) {
    err << "korvel-vga: " << e.what() << "\n";
    return 1;
  }
}

int runExtract(const std::string& path, const std::optional<std::string>& background,
               const std::optional<std::string>& map, std::ostream& out, std::ostream& err) {
  try {
    const std::vector<uint8_t> file = readWholeFile(path);
    if (background) {
      if (file.size() < res::kBackgroundOffset + res::kBackgroundBytes) {
        throw VgaError(path + ": the file ends inside the background picture");
      }
      const auto first = file.begin() + res::kBackgroundOffset;
      writePng(*background, pictureFromBackground(std::vector<uint8_t>(first, first + res::kBackgroundBytes)),
               false);
      out << *background << ": background, 320 x 200\n";
    }
    if (map) {
      if (file.size() < res::kMapOffset + res::kMapHeaderBytes) {
        throw VgaError(path + ": the file ends before the map section");
      }
      MapPicture picture;
      picture.width = static_cast<uint16_t>(file[res::kMapOffset] | (file[res::kMapOffset + 1] << 8));
      picture.height = static_cast<uint16_t>(file[res::kMapOffset + 2] | (file[res::kMapOffset + 3] << 8));
      checkMapFits(picture.width, picture.height);
      const size_t start = res::kMapOffset + res::kMapHeaderBytes;
      const size_t count = size_t{picture.width} * picture.height;
      if (file.size() < start + count) throw VgaError(path + ": the file ends inside the map's values");
      picture.values.assign(file.begin() + static_cast<std::ptrdiff_t>(start),
                            file.begin() + static_cast<std::ptrdiff_t>(start + count));
      writePng(*map, pictureFromMap(picture), true);
      out << *map << ": map, " << picture.width << " x " << picture.height << "\n";
    }
    return 0;
  } catch (const VgaError& e) {
    err << "korvel-vga: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace korvel::vga
