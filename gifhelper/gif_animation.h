// An animated GIF assembled in its file, in the order the format sets:
//
//     header and logical screen     the size of the first frame
//     looping block                 only when there are two or more frames
//     frame 0 ... frame n - 1       each coded whole (band_coder.h)
//     trailer
//
// Every writer of an animation goes through these three steps, so that the
// file's layout, and the rule that a single frame does not loop, are in one
// place. An animation of no frames is left an empty file: its writer calls
// none of them.
#pragma once

#include <cstdint>
#include <vector>

#include "files/output_file.h"
#include "gifhelper/gif_blocks.h"

namespace gifhelper {

// Puts the header of an animation of `frames` frames (any number from 2 on
// when only that is known) `screenWidth` x `screenHeight` pixels, looping
// `loopCount` times (0 for ever) when it has more than one frame.
void BeginAnimation(files::OutputFile& file, int64_t screenWidth, int64_t screenHeight, int64_t frames,
                    uint16_t loopCount);

// A sink that codes the next frame straight into the file, writing out
// whole buffers after each band; its drain fails once the file has failed.
GifSink FrameSinkOf(files::OutputFile& file);

// Puts the next frame, coded whole, and writes out whole buffers. False,
// with `file.error` set, once the file has failed.
bool AppendFrame(files::OutputFile& file, const std::vector<uint8_t>& codedFrame);

// Puts the trailer; closing the file writes out what is left.
void EndAnimation(files::OutputFile& file);

}  // namespace gifhelper
