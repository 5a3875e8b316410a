// The whole-image forms of the GIF writer, kept as the reference and for
// the tests; the program uses none of them. Its frames are recorded, then
// painted and coded band by band through CodedFramesToGIF (gif.h), so that
// no whole frame is ever held. These forms take images painted whole, or
// already paletted, as the writer was first defined; ImagesToGIF codes each
// image through the same band coder as the program, so the two write the
// same bytes for the same pixels, which the tests and the GIF fuzzer hold
// them to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "gifhelper/gif.h"
#include "gifhelper/gif_blocks.h"
#include "gifhelper/lzw.h"
#include "gifhelper/palette.h"

namespace gifhelper {

// CodedFramesToGIF for whole images, each coded band by band as a
// CodedFrameSource; the same file name, file handling and errors.
bool ImagesToGIF(const std::vector<canvas::Image>& imglist, const std::string& filename, std::string* error,
                 GifTiming timing = {});

// An image that is already paletted stays as it is, with its own palette,
// for WriteFrame to write: the conversion's rule for every image, though
// the program's frames are never paletted.
const PalettedImage& ImageToPaletted(const PalettedImage& img);

// One paletted frame: its head and its LZW image data, coded row by row and
// drained after each row. `stride` >= `width`, and every row's bytes present
// in `pixels`.
void WriteFrame(GifSink& sink, const PalettedImage& frame, uint16_t delayHundredths, LzwEncoder& lzw);

}  // namespace gifhelper
