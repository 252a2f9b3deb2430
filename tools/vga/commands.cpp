/*
 * Carries out the toolkit's build, inspect and extract commands. Building turns pictures and a
 * font into the bytes of a resource file in memory and writes them last; inspecting prints the
 * report made from such a file; extracting reads the file through the program's loaders and writes
 * its pictures as PNG files. Failures travel up as VgaError to the catch at the end of each
 * command, which prints the message and returns 1. A RunError from the loaders is not caught
 * there, so extraction turns it into a VgaError first.
 */
#include "vga/commands.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>

#include "platform/cp437.h"
#include "screen/map_section.h"
#include "screen/resource_layout.h"
#include "screen/screen.h"
#include "vga/container.h"
#include "vga/glyph_fit.h"
#include "vga/resource_image.h"
#include "vga/vga_error.h"

namespace korvel::vga {

namespace res = korvel::resource;

int runBuild(const BuildOptions& options, std::ostream& out, std::ostream& err) {
  try {
    const std::vector<uint8_t> background = backgroundFromPicture(readPng(options.background));
    // Stays empty without a map option; buildContainer then gets a null pointer and stores a
    // single transparent pixel, which the closing message reports as 1 x 1.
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
    GlyphFit fit;
    for (const GlyphRecord& glyph : font.glyphs)
      fit.add(font.bytesPerRow, font.glyphRows, glyph.advance, glyph.bitmap);
    if (!fit.fits()) err << "korvel-vga: warning: " << fit.finding() << "\n";
    const std::vector<uint8_t> file = buildContainer(background, map ? &*map : nullptr, font);
    // Write beside the target and move it into place, so that a failed
    // build never leaves half a resource file under the real name.
    const std::string temporary = options.output + ".part";
    // With an error code, remove and rename do not throw filesystem_error, which the catch for
    // VgaError would let through. A failed removal is ignored, so that the first failure is the
    // one reported.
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
    // Exit code 1 thus means either that problems were found or that the file could not be read.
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
    // Both pictures come through the program's own loaders.
    ResourceImage image(file);
    if (background) {
      ScreenState screen;
      try {
        openResourceFile(image, screen);
        loadBackground(image, screen);
        closeResourceFile(image, screen);
      } catch (const RunError&) {
        throw VgaError(path + ": the file ends inside the background picture");
      }
      writePng(*background,
               pictureFromBackground(
                   std::vector<uint8_t>(screen.backgroundImage->begin(), screen.backgroundImage->end())),
               false);
      out << *background << ": background, " << kScreenWidth << " x " << kScreenHeight << "\n";
    }
    // If a background was asked for, its picture is already written at this point, and it stays
    // when the map fails.
    if (map) {
      auto pixels = std::make_unique<MapPixels>();
      MapSection section;
      try {
        section = readMapSection(image, *pixels);
      } catch (const RunError&) {
        // The place of the short read is compared with the end of the map header: below it the
        // size could not be read, from there on the size is known and the values are cut off.
        throw VgaError(path + (image.shortReadAt() < res::kMapOffset + res::kMapHeaderBytes
                                   ? ": the file ends before the map section"
                                   : ": the file ends inside the map's values"));
      }
      // Runs before the general test so that the message can name the limit that was passed.
      checkMapFits(section.size.width, section.size.height);
      if (!section.usable) throw VgaError(path + ": the map's size is outside what the program draws");
      MapPicture picture;
      picture.width = section.size.width;
      picture.height = section.size.height;
      picture.values.assign(pixels->begin(), pixels->begin() + static_cast<std::ptrdiff_t>(
                                                                   size_t{picture.width} * picture.height));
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
