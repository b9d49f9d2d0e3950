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

#include "app/folder_batch.h"
#include "app/frame_pipeline.h"
#include "app/help_text.h"
#include "app/legacy_hints.h"
#include "app/report_keys.h"
#include "app/shared_catalogue.h"
#include "base/parallel.h"
#include "fits/array_image.h"
#include "fits/wcs_file.h"
#include "writers/new_fits.h"

namespace py = pybind11;
using namespace vesquin;

namespace {

// The hints of the call, as vesquin/__init__.py checked them; a hint not given is not in
// the dict. The pipeline checks them again as it checks the command line's.
FrameRequest make_request(std::shared_ptr<const SharedCatalogue> catalogue, const py::dict& hints,
                          const std::string& command_line) {
    const auto number = [&hints](const char* key, double otherwise) {
        return hints.contains(key) ? hints[key].cast<double>() : otherwise;
    };
    const auto flag = [&hints](const char* key) { return hints.contains(key) && hints[key].cast<bool>(); };
    FrameRequest request;
    request.scale_hint = number("scale", 0.0);
    request.scale_low = number("scale_low", 0.0);
    request.scale_high = number("scale_high", 0.0);
    // As --ra/--dec/--radius: the radius also bounds the search around a header position.
    request.header_radius = number("radius", request.header_radius);
    if (hints.contains("ra")) request.area = SkyHint{number("ra", 0.0), number("dec", 0.0), request.header_radius};
    // As the report's parity: -1 the sky as seen (in FITS row order), +1 mirrored.
    if (hints.contains("parity")) request.parity = hints["parity"].cast<std::string>() == "mirrored" ? 1 : -1;
    request.epoch_given = hints.contains("epoch");
    request.epoch = number("epoch", request.epoch);
    request.timeout = number("timeout", 0.0);
    request.header_hints = flag("header_hints");
    request.fallback = flag("fallback");
    request.bin = hints.contains("bin") ? hints["bin"].cast<int>() : 1;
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
    if (e.kind == ReportEntry::Kind::text) return py::str(e.text);
    if (e.kind == ReportEntry::Kind::text) return py::str(e.text);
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

// Files a solved frame writes while its image is still open: the header-only .wcs file and
// a new FITS file with the solution in its header, as the command line's -sip .wcs and
// --new-fits (an empty path: not written).
struct FrameOutputs {
    std::string wcs_path;
    std::string new_fits_path;
};

// The paths of the files that could not be written.
std::vector<std::string> write_outputs(const FrameResult& frame, const FrameOutputs& outputs) {
    std::vector<std::string> failed;
    if (!frame.wcs) return failed;
    const FitsHeader cards = frame.wcs->cards(true);
    if (!outputs.wcs_path.empty() && !write_wcs_file(outputs.wcs_path, cards, frame.header))
        failed.push_back(outputs.wcs_path);
    if (!outputs.new_fits_path.empty() && !(frame.image && write_new_fits(outputs.new_fits_path, *frame.image, cards)))
        failed.push_back(outputs.new_fits_path);
    return failed;
}

// The pipeline with the GIL released; the outcome as a dict.
py::dict run_frame(FrameRequest request, const FrameOutputs& outputs = {}) {
    FrameResult frame;
    MessageLog log;
    std::vector<std::string> unwritten;
    {
        py::gil_scoped_release release;
        try {
            frame = solve_frame(std::move(request), log);
            unwritten = write_outputs(frame, outputs);
        } catch (const std::exception& e) {
            // Out of memory and the like: the frame fails, the process goes on.
            log.message("Error reading star database: %s\n", e.what());
            frame = FrameResult{};
            frame.code = 33;
        }
    }
    py::dict d = result_dict(frame, log.text);
    d["unwritten"] = unwritten;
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

py::dict solve_path(const std::string& path, std::shared_ptr<SharedCatalogue> catalogue, const py::dict& hints,
                    const std::string& command_line, const std::string& wcs_path, const std::string& new_fits_path) {
    FrameRequest request = make_request(std::move(catalogue), hints, command_line);
    request.image_path = path;  // any kind the command line reads
    return run_frame(std::move(request), FrameOutputs{wcs_path, new_fits_path});
}

py::dict solve_array(const py::array& pixels, std::shared_ptr<SharedCatalogue> catalogue, const py::dict& hints,
                     const std::string& command_line) {
    if (pixels.ndim() != 2) throw py::value_error("image must be a 2-D array");
    if (!(pixels.flags() & py::array::c_style)) throw py::value_error("image must be C-contiguous");
    if (!pixels.dtype().attr("isnative").cast<bool>()) throw py::value_error("image must be in native byte order");
    const ArrayType type = array_type(pixels);
    FrameRequest request = make_request(std::move(catalogue), hints, command_line);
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

// A star list (0-based pixel centres, in the order the search should take them) on an image
// of width x height pixels: the pipeline of --stars, without detection.
py::dict solve_stars(const py::array_t<double, py::array::c_style | py::array::forcecast>& x,
                     const py::array_t<double, py::array::c_style | py::array::forcecast>& y, int width, int height,
                     std::shared_ptr<SharedCatalogue> catalogue, const py::dict& hints,
                     const std::string& command_line) {
    if (x.ndim() != 1 || y.ndim() != 1 || x.shape(0) != y.shape(0))
        throw py::value_error("x and y must be 1-D arrays of one length");
    FrameRequest request = make_request(std::move(catalogue), hints, command_line);
    StarList stars;
    const py::ssize_t n = x.shape(0);
    stars.x.assign(x.data(), x.data() + n);
    stars.y.assign(y.data(), y.data() + n);
    stars.blob.assign(static_cast<std::size_t>(n), 0);
    request.stars = std::move(stars);
    request.width = width;
    request.height = height;
    return run_frame(std::move(request));
}

// "vesquin --version" without its name: the CMake project version.
std::string version() {
    std::string text = version_text();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t space = text.rfind(' ');
    return space == std::string::npos ? text : text.substr(space + 1);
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
    m.attr("__version__") = version();
    m.def("solve_path", &solve_path, py::arg("path"), py::arg("pool"), py::arg("hints"), py::arg("command_line"),
          py::arg("wcs_path") = "", py::arg("new_fits_path") = "");
    m.def("list_image_files", &list_fits_files, py::arg("folder"),
          "The image files of a folder that the command line's folder batch solves, sorted.");
    m.def("output_base", &default_output_base, py::arg("path"),
          "Where the command line writes a file's results: its folder joined with its stem.");
    m.def("solve_array", &solve_array, py::arg("pixels"), py::arg("pool"), py::arg("hints"),
          py::arg("command_line"));
    m.def("solve_stars", &solve_stars, py::arg("x"), py::arg("y"), py::arg("width"), py::arg("height"),
          py::arg("pool"), py::arg("hints"), py::arg("command_line"));
}
