#pragma once

#include "runner/media/av_handles.h"

#include <cstdint>

namespace palimo::test {

/// A planar 4:2:0 frame with every luma byte `luma` and neutral chroma.
runner::AvFramePtr makeI420Frame(int width, int height, std::uint8_t luma);
/// An NV12 frame, mid-grey.
runner::AvFramePtr makeNv12Frame(int width, int height);

} // namespace palimo::test
