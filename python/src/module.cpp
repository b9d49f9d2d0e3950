// The native part of the Python package: a catalogue pool and the frame solve, with the
// GIL released while a frame is read and solved. The Python side (vesquin/__init__.py)
// turns failures into exceptions and wraps the result.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <exception>
#include <memory>
#include <string>

#include "app/catalogue_pool.h"
#include "app/frame_solve.h"
#include "app/native_report.h"
#include "base/parallel.h"
#include "fits/array_image.h"
#include "fits/fits_image.h"
#include "platform/process.h"

namespace py = pybind11;
using namespace vesquin;

namespace {

// What a failed open of the pool or image looks like to the Python side.
FrameOutcome failure(int code, const std::string& message) {
    FrameOutcome out;
    out.code = code;
    out.message = message;
    return out;
}

FrameHints make_hints(double scale, double ra, double dec, double radius, int bin, double epoch) {
    FrameHints hints;
    hints.scale = std::isfinite(scale) ? scale : 0.0;
    // A position needs both coordinates and a radius below 180 degrees.
    if (std::isfinite(ra) && std::isfinite(dec) && std::isfinite(radius) && radius < 180.0) {
        hints.area.ra_deg = ra;
        hints.area.dec_deg = dec;
        hints.area.radius_deg = radius;
    }
    hints.bin = bin;
    hints.epoch = epoch;
    return hints;
}

py::array_t<double> doubles(const std::vector<double>& values) {
    return py::array_t<double>(static_cast<py::ssize_t>(values.size()), values.data());
}

// Every report key with its unrounded value, and the rest of the outcome.
py::dict outcome_dict(const FrameOutcome& o) {
    const Solution& s = o.solution;
    const SolveStats& st = s.stats;
    const ReportFacts& f = o.facts;
    py::dict d;
    d["code"] = o.code;
    d["message"] = o.message;
    d["warning"] = o.warning;
    d["log"] = o.log;
    d["report"] = report_text(f, s);
    py::dict r;
    r["ok"] = s.ok ? 1 : 0;
    r["stars"] = f.stars;
    r["nx"] = f.width;
    r["ny"] = f.height;
    r["bin"] = f.bin;
    r["quads_tried"] = st.quads_tried;
    r["hits"] = st.hits;
    r["scale_ok"] = st.scale_ok;
    r["verified"] = st.verified;
    r["rejected"] = st.rejected;
    r["best_rejected"] = st.best_rejected;
    r["guesses"] = st.guesses;
    r["t_read"] = f.t_read;
    r["t_detect"] = f.t_detect;
    r["t_load"] = f.t_load;
    r["t_prep"] = st.t_prep;
    r["t_search"] = st.t_search;
    r["t_total"] = st.t_total;
    r["t_refit"] = f.t_refit;
    if (s.ok) {
        r["ra"] = s.ra;
        r["dec"] = s.dec;
        r["scale"] = s.scale;
        r["rot"] = s.rot;
        r["parity"] = s.parity;
        r["matched"] = s.matched;
        r["rms"] = s.rms;
        r["kmatch"] = s.kmatch;
        r["nverify"] = s.nverify;
        r["log10p"] = s.log10p;
        r["guess"] = s.guess;
        r["ra0"] = s.ra0;
        r["dec0"] = s.dec0;
        r["norm"] = s.norm;
        r["cx"] = std::vector<double>(std::begin(s.cx), std::end(s.cx));
        r["cy"] = std::vector<double>(std::begin(s.cy), std::end(s.cy));
    }
    d["fields"] = r;
    d["x"] = doubles(o.stars.x);
    d["y"] = doubles(o.stars.y);
    d["blob"] = py::array_t<std::uint8_t>(static_cast<py::ssize_t>(o.stars.blob.size()), o.stars.blob.data());
    py::list matched;
    for (const MatchedStar& m : o.matched)
        matched.append(py::make_tuple(m.ra, m.dec, m.x, m.y, m.image_x, m.image_y, m.distance));
    d["matched_stars"] = matched;
    d["wcs_cards"] = o.wcs;
    d["max_fit_error"] = o.max_fit_error;
    d["max_inverse_error"] = o.max_inverse_error;
    return d;
}

ArrayType array_type(const py::array& a) {
    const py::dtype t = a.dtype();
    const char kind = t.kind();
    const auto size = t.itemsize();
    if (kind == 'u' && size == 1) return ArrayType::u8;
    if (kind == 'u' && size == 2) return ArrayType::u16;
    if (kind == 'i' && size == 2) return ArrayType::i16;
    if (kind == 'i' && size == 4) return ArrayType::i32;
    if (kind == 'f' && size == 4) return ArrayType::f32;
    if (kind == 'f' && size == 8) return ArrayType::f64;
    throw py::type_error("image dtype " + py::str(static_cast<const py::handle&>(t)).cast<std::string>() +
                         " is not one of uint8, uint16, int16, int32, float32, float64");
}

py::dict solve_path(const std::string& path, CataloguePool& pool, double scale, double ra, double dec,
                    double radius, int bin, double epoch, const std::string& command_line) {
    const FrameHints hints = make_hints(scale, ra, dec, radius, bin, epoch);
    FrameOutcome outcome;
    {
        py::gil_scoped_release release;
        const double start = now_seconds();
        try {
            const FitsImage image = read_fits_image(path);
            outcome = solve_frame(image, pool, hints, now_seconds() - start, command_line);
        } catch (const std::exception& e) {
            outcome = failure(16, std::string("Error reading image: ") + e.what());
        }
    }
    return outcome_dict(outcome);
}

py::dict solve_array(const py::array& pixels, CataloguePool& pool, double scale, double ra, double dec,
                     double radius, int bin, double epoch, const std::string& command_line) {
    if (pixels.ndim() != 2) throw py::value_error("image must be a 2-D array");
    if (!(pixels.flags() & py::array::c_style)) throw py::value_error("image must be C-contiguous");
    if (!pixels.dtype().attr("isnative").cast<bool>()) throw py::value_error("image must be in native byte order");
    const ArrayType type = array_type(pixels);
    const FrameHints hints = make_hints(scale, ra, dec, radius, bin, epoch);
    const void* data = pixels.data();
    const auto height = static_cast<std::int64_t>(pixels.shape(0));
    const auto width = static_cast<std::int64_t>(pixels.shape(1));
    FrameOutcome outcome;
    {
        // The caller's array object is held by this call, so its buffer stays valid.
        py::gil_scoped_release release;
        const double start = now_seconds();
        try {
            // Through the FITS reader, so an array solves exactly as the file it came from.
            const std::vector<unsigned char> bytes = array_fits_bytes(data, width, height, type);
            const FitsImage image = parse_fits_image(bytes.data(), bytes.size(), "array");
            outcome = solve_frame(image, pool, hints, now_seconds() - start, command_line);
        } catch (const std::exception& e) {
            outcome = failure(16, std::string("Error reading image: ") + e.what());
        }
    }
    return outcome_dict(outcome);
}

// The pool, or the code and message of the failure.
py::tuple open_pool(const std::string& folder) {
    try {
        return py::make_tuple(std::make_shared<CataloguePool>(folder), 0, "");
    } catch (const CatalogueError& e) {
        return py::make_tuple(py::none(), e.code, e.what());
    } catch (const std::exception& e) {
        return py::make_tuple(py::none(), 33, e.what());
    }
}

}  // namespace

PYBIND11_MODULE(_vesquin, m) {
    m.doc() = "Native part of the vesquin package; use the vesquin module.";
    py::class_<CataloguePool, std::shared_ptr<CataloguePool>>(m, "CataloguePool")
        .def_property_readonly("folder", &CataloguePool::folder)
        .def_property_readonly("has_quad_file", &CataloguePool::has_quad_file);
    m.def("set_thread_count", &set_thread_count, py::arg("n"),
          "Worker threads of every later solve in this process; 0: one per processor.");
    m.def("open_pool", &open_pool, py::arg("folder"));
    m.def("solve_path", &solve_path, py::arg("path"), py::arg("pool"), py::arg("scale"), py::arg("ra"),
          py::arg("dec"), py::arg("radius"), py::arg("bin"), py::arg("epoch"), py::arg("command_line"));
    m.def("solve_array", &solve_array, py::arg("pixels"), py::arg("pool"), py::arg("scale"), py::arg("ra"),
          py::arg("dec"), py::arg("radius"), py::arg("bin"), py::arg("epoch"), py::arg("command_line"));
}
