/*
 * Unfolds a gzip file through zlib's gz interface in steps of 1 MiB. Only as many bytes as the
 * `needed` callback asks for are kept in `out`; the rest of the stream is read into a reusable
 * spare buffer so that it is still checked for damage and against the size bound. damaged turns
 * zlib's message into a reason through reader_reason and tells truncation apart from other damage.
 */
#include "formats/gzip_file.h"

#include "formats/reader_text.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace vesquin {

namespace {

struct GzCloser {
    // The deleter closes the gzFile on every path out, including throws.
    void operator()(gzFile_s* file) const { gzclose(file); }
};

// zlib's text names the file; the reader's message does that already.
[[noreturn]] void damaged(gzFile file, const std::string& path) {
    int code = 0;
    const char* text = gzerror(file, &code);
    const std::string reason = reader_reason(text != nullptr ? text : "", path, "read error");
    // Z_BUF_ERROR means the compressed input ended mid-stream.
    if (code == Z_BUF_ERROR) throw std::runtime_error("truncated gzip file (" + reason + ")");
    throw std::runtime_error("damaged gzip data (" + reason + ")");
}

}  // namespace

std::vector<unsigned char> gunzip_file(const std::string& path, std::uint64_t max_bytes,
                                       const std::function<std::uint64_t(const std::vector<unsigned char>&)>& needed) {
    const std::unique_ptr<gzFile_s, GzCloser> in(gzopen(path.c_str(), "rb"));
    if (!in) throw std::runtime_error("cannot open the file");
    gzbuffer(in.get(), 1 << 17);
    constexpr std::size_t kStep = 1 << 20;
    std::vector<unsigned char> out;
    std::vector<unsigned char> spare;  // bytes past what is needed, read only to check them
    // keep starts at max_bytes and only shrinks.
    std::uint64_t keep = max_bytes, total = 0;
    for (;;) {
        const bool keeping = out.size() < keep;
        std::size_t room = kStep;
        unsigned char* to = nullptr;
        if (keeping) {
            // room is capped so that out never grows past keep.
            room = static_cast<std::size_t>(std::min<std::uint64_t>(kStep, keep - out.size()));
            out.resize(out.size() + room);
            to = out.data() + out.size() - room;
        } else {
            spare.resize(kStep);
            to = spare.data();
        }
        const int got = gzread(in.get(), to, static_cast<unsigned>(room));
        if (got < 0) damaged(in.get(), path);
        if (keeping) out.resize(out.size() - room + static_cast<std::size_t>(got));
        total += static_cast<std::uint64_t>(got);
        // total counts the spare bytes as well, so the bound covers the whole stream and not just
        // the kept part.
        if (total > max_bytes) throw std::runtime_error("gzip data that unfold to more than " + std::to_string(max_bytes) + " bytes");
        if (got == 0) break;
        if (keeping) {
            // needed is called only while keeping; once out reaches keep, every later step goes to
            // spare.
            keep = std::min(keep, needed(out));
            if (out.size() > keep) out.resize(static_cast<std::size_t>(keep));
            if (keep < max_bytes && out.capacity() < keep) out.reserve(static_cast<std::size_t>(keep));
        }
    }
    int code = Z_OK;
    // A read that returns 0 can still leave an error set, so the state is checked once more at the
    // end.
    gzerror(in.get(), &code);
    if (code != Z_OK) damaged(in.get(), path);
    return out;
}

}  // namespace vesquin
