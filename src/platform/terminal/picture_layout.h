// Where the picture goes on the terminal: the largest 4:3 area of the
// cells it may use, centred, starting at a cell's top left corner.
#pragma once

namespace korvel {

struct PictureLayout {
  int originRow = 1;  // the top left cell, counted from 1
  int originColumn = 1;
  int columns = 1;  // cells the picture covers
  int rows = 1;
  int cellWidth = 1;  // the terminal's cell, in its pixels
  int cellHeight = 1;
  int pixelWidth = 1;  // the picture in the terminal's pixels
  int pixelHeight = 1;
};

// In `columns` x `rows` cells of `cellWidth` x `cellHeight` pixels, less
// `spareBottom` pixel rows at the bottom; the height a multiple of
// `heightStep` where the picture is large enough; at most `maxWidth` x
// `maxHeight` pixels where they are not 0.
PictureLayout fitPicture(int columns, int rows, int cellWidth, int cellHeight, int spareBottom = 0,
                         int heightStep = 1, int maxWidth = 0, int maxHeight = 0);

}  // namespace korvel
