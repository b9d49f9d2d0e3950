// libFuzzer target: the star-list reader on arbitrary bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "app/star_list_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;  // fmemopen refuses an empty buffer on some C libraries
    std::FILE* in = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    if (in == nullptr) return 0;
    const vesquin::StarList stars = vesquin::read_star_list(in);
    std::fclose(in);
    // Every star read is a finite point source, and the arrays stay parallel.
    if (stars.x.size() != stars.y.size() || stars.x.size() != stars.blob.size()) std::abort();
    for (std::size_t i = 0; i < stars.size(); ++i)
        if (!std::isfinite(stars.x[i]) || !std::isfinite(stars.y[i]) || stars.blob[i] != 0) std::abort();
    return 0;
}
