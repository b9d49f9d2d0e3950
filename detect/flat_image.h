// Images without contrast: every pixel NaN or all finite pixels equal (a flat field, a
// saturated or empty frame). They hold no star; detection ends on them at once instead of
// growing one region the size of the image.
#pragma once

#include "detect/image.h"

namespace vesquin {

// Given a working image. Returns true when it has no finite pixel or all its finite
// pixels are equal. Scans on worker threads; the answer does not depend on their number.
bool has_no_contrast(const Image& image);

}  // namespace vesquin
