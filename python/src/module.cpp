// The native part of the Python package: a catalogue opened once and shared by every solve
// of the process, and the frame pipeline of the command line, with the GIL released while a
// frame is read and solved. The Python side (vesquin/__init__.py) turns failures into
// exceptions and wraps the result.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <exception>
#include <memory>
#include <string>

#include "app/frame_pipeline.h"
#include "app/report_keys.h"
#include "app/shared_catalogue.h"
#include "base/parallel.h"
#include "fits/array_image.h"

namespace py = pybind11;
using namespace vesquin;

namespace {

// The hints of the call; a position needs both coordinates and a radius (the pipeline
// checks them as it checks the command line's).
FrameRequest make_request(std::shared_ptr<const SharedCatalogue> catalogue, double scale, double ra, double dec,
                          double radius, int bin, double epoch, const std::string& command_line) {
    FrameRequest request;
    request.scale_hint = std::isfinite(scale) ? scale : 0.0;
    if (std::isfinite(ra) && std::isfinite(dec) && std::isfinite(radius)) request.area = SkyHint{ra, dec, radius};
    request.bin = bin;
    request.epoch = epoch;
    request.retry_at_full_resolution = true;  // as the command line's -z
    request.catalogue = std::move(catalogue);
    request.command_line = command_line;
    return request;
}

py::array_t<double> doubles(const std::vector<double>& values) {
    return py::array_t<double>(static_cast<py::ssize_t>(values.size()), values.data());
}

py::object entry_value(const ReportEntry& e) {
    if (e.kind == ReportEntry::Kind::integer) return py::int_(e.integer);
    if (e.kind == ReportEntry::Kind::number) return py::float_(e.number);
    return py::cast(e.numbers);
}

// The last line of the log: why a run that stopped stopped.
std::string last_message(const std::string& text) {
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    const std::size_t start = line.find_last_of("\r\n");
    return start == std::string::npos ? line : line.substr(start + 1);
}

std::vector<std::string> log_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// Every report key with its unrounded value (from the report's one table), and the rest of
// the outcome.
py::dict result_dict(const FrameResult& frame, const std::string& log) {
    const Solution& s = frame.solution;
    const ReportFacts facts = frame.facts();
    py::dict d;
    d["code"] = frame.code;
    d["message"] = frame.code > 1 ? last_message(log) : std::string();
    d["warning"] = frame.warning;
    d["log"] = log_lines(log);
    d["report"] = report_text(facts, s);
    py::dict fields;
    for (const ReportEntry& e : report_entries(facts, s)) fields[py::str(e.key)] = entry_value(e);
    d["fields"] = fields;
    d["x"] = doubles(frame.stars.x);
    d["y"] = doubles(frame.stars.y);
    d["blob"] = py::array_t<std::uint8_t>(static_cast<py::ssize_t>(frame.stars.blob.size()), frame.stars.blob.data());
    py::list matched;
    for (const MatchedStar& m : s.matched_stars)
        matched.append(py::make_tuple(m.ra, m.dec, m.predicted_x, m.predicted_y, m.x, m.y,
                                      std::hypot(m.x - m.predicted_x, m.y - m.predicted_y), m.mag, m.residual_arcsec));
    d["matched_stars"] = matched;
    d["wcs_cards"] = frame.wcs ? frame.wcs->cards(true) : FitsHeader{};
    d["max_fit_error"] = frame.wcs ? frame.wcs->tan_sip.max_fit_error : 0.0;
    d["max_inverse_error"] = frame.wcs ? frame.wcs->tan_sip.max_inverse_error : 0.0;
    return d;
}

// The pipeline with the GIL released; the outcome as a dict.
py::dict run_frame(FrameRequest request) {
    FrameResult frame;
    MessageLog log;
    {
        py::gil_scoped_release release;
        try {
            frame = solve_frame(std::move(request), log);
        } catch (const std::exception& e) {
            // Out of memory and the like: the frame fails, the process goes on.
            log.message("Error reading star database: %s\n", e.what());
            frame = FrameResult{};
            frame.code = 33;
        }
    }
    return result_dict(frame, log.text);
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

py::dict solve_path(const std::string& path, std::shared_ptr<SharedCatalogue> catalogue, double scale,
                    double ra, double dec, double radius, int bin, double epoch, const std::string& command_line) {
    FrameRequest request = make_request(std::move(catalogue), scale, ra, dec, radius, bin, epoch, command_line);
    request.image_path = path;  // any kind the command line reads
    return run_frame(std::move(request));
}

py::dict solve_array(const py::array& pixels, std::shared_ptr<SharedCatalogue> catalogue, double scale,
                     double ra, double dec, double radius, int bin, double epoch, const std::string& command_line) {
    if (pixels.ndim() != 2) throw py::value_error("image must be a 2-D array");
    if (!(pixels.flags() & py::array::c_style)) throw py::value_error("image must be C-contiguous");
    if (!pixels.dtype().attr("isnative").cast<bool>()) throw py::value_error("image must be in native byte order");
    const ArrayType type = array_type(pixels);
    FrameRequest request = make_request(std::move(catalogue), scale, ra, dec, radius, bin, epoch, command_line);
    request.image_name = "array";
    {
        // The caller's array object is held by this call, so its buffer stays valid. Through
        // the FITS reader, so an array solves exactly as the file it came from.
        py::gil_scoped_release release;
        request.image_bytes = array_fits_bytes(pixels.data(), static_cast<std::int64_t>(pixels.shape(1)),
                                               static_cast<std::int64_t>(pixels.shape(0)), type);
    }
    return run_frame(std::move(request));
}

// The shared catalogue, or the code and message of the failure.
py::tuple open_catalogue_folder(const std::string& folder) {
    try {
        return py::make_tuple(std::make_shared<SharedCatalogue>(open_shared_catalogue(folder)), 0, "");
    } catch (const CatalogueError& e) {
        return py::make_tuple(py::none(), e.code, e.what());
    } catch (const std::exception& e) {
        return py::make_tuple(py::none(), 33, e.what());
    }
}

py::list report_key_table() {
    py::list keys;
    for (const ReportKey& k : report_keys()) keys.append(py::make_tuple(k.name, k.meaning, k.unit));
    return keys;
}

}  // namespace

PYBIND11_MODULE(_vesquin, m) {
    m.doc() = "Native part of the vesquin package; use the vesquin module.";
    py::class_<SharedCatalogue, std::shared_ptr<SharedCatalogue>>(m, "SharedCatalogue")
        .def_property_readonly("folder", [](const SharedCatalogue& c) { return c.folder; })
        .def_property_readonly("has_quad_file", &SharedCatalogue::has_quad_file);
    m.def("set_thread_count", &set_thread_count, py::arg("n"),
          "Worker threads of every later solve in this process; 0: one per processor.");
    m.def("open_catalogue", &open_catalogue_folder, py::arg("folder"));
    m.def("report_keys", &report_key_table, "The report's keys: (name, meaning, unit) in report order.");
    m.def("solve_path", &solve_path, py::arg("path"), py::arg("pool"), py::arg("scale"), py::arg("ra"),
          py::arg("dec"), py::arg("radius"), py::arg("bin"), py::arg("epoch"), py::arg("command_line"));
    m.def("solve_array", &solve_array, py::arg("pixels"), py::arg("pool"), py::arg("scale"), py::arg("ra"),
          py::arg("dec"), py::arg("radius"), py::arg("bin"), py::arg("epoch"), py::arg("command_line"));
}
