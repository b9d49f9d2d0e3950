// Similarity fit: a = sum conj(z - zm) (w - wm) / sum |z - zm|^2, t = wm - a zm.
#include "solve/similarity.h"

namespace vesquin {

Similarity fit_similarity(const Point2* sky, const Point2* image, int n, bool mirrored) {
    // With mirrored set, every image y is negated before the sums, so the fit maps sky points onto
    // the flipped image, where a rotation plus scale can fit.
    const double sign = mirrored ? -1.0 : 1.0;
    Point2 zm;
    Point2 wm;
    for (int k = 0; k < n; ++k) {
        zm.x += sky[k].x;
        zm.y += sky[k].y;
        wm.x += image[k].x;
        wm.y += sign * image[k].y;
    }
    zm.x /= n;
    zm.y /= n;
    wm.x /= n;
    wm.y /= n;
    double num_re = 0.0;
    double num_im = 0.0;
    double den = 0.0;
    // Sums run over points centred on their means, so the translation drops out and only a remains
    // to be solved.
    for (int k = 0; k < n; ++k) {
        const double zx = sky[k].x - zm.x;
        const double zy = sky[k].y - zm.y;
        const double wx = image[k].x - wm.x;
        const double wy = sign * image[k].y - wm.y;
        num_re += zx * wx + zy * wy;  // conj(z) * w
        num_im += zx * wy - zy * wx;
        den += zx * zx + zy * zy;
    }
    Similarity s;
    // For image points at twice the sky offsets, num_re is 2 den and num_im is 0, so a = (2, 0).
    s.a = {num_re / den, num_im / den};
    // t is wm minus the complex product a times zm, which puts the sky mean exactly onto the image
    // mean.
    s.t = {wm.x - (s.a.x * zm.x - s.a.y * zm.y), wm.y - (s.a.x * zm.y + s.a.y * zm.x)};
    return s;
}

Point2 apply_similarity(const Similarity& s, Point2 z) {
    return {s.a.x * z.x - s.a.y * z.y + s.t.x, s.a.x * z.y + s.a.y * z.x + s.t.y};
}

}  // namespace vesquin
