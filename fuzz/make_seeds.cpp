// The seeds of the reader fuzzers: small valid files of every kind and layout the readers take
// differently. Not part of the build; run from the repository root:
//   g++ -O1 fuzz/make_seeds.cpp -o /tmp/make_seeds $(pkg-config --cflags --libs cfitsio libtiff-4 libpng) -ljpeg -lz
//   mkdir -p fuzz/corpus/{tiff,png,jpeg,compressed_fits,read_image} && /tmp/make_seeds fuzz/corpus/
#include <fitsio.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>
#include <cstdio>
#include <jpeglib.h>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Every seed image is 16 by 12 pixels; FITS seeds may add a second plane.
const int W = 16, H = 12;
std::string dir;
// A ramp with sharp bumps, so compressors see both smooth and sudden changes: value(1,2) =
// 100+13+14 = 127, plus 900 because 1*2 % 5 == 2, giving 1027. The largest value, 1272, shifted
// right by 3 or 4 still fits in one byte.
int value(int x, int y) { return 100 + 13 * x + 7 * y + ((x * y) % 5 == 2 ? 900 : 0); }
// Reads a whole file into a string, byte for byte.
std::string slurp(const std::string& p) { std::ifstream in(p, std::ios::binary); std::stringstream s; s << in.rdbuf(); return s.str(); }

void tiff(const std::string& name, int spp, int bits, int photo, int planar, int compression, bool tiled, int fmt = SAMPLEFORMAT_UINT) {
    TIFF* t = TIFFOpen((dir + "tiff/" + name).c_str(), "w");
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, W); TIFFSetField(t, TIFFTAG_IMAGELENGTH, H);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp); TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photo); TIFFSetField(t, TIFFTAG_PLANARCONFIG, planar);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression); TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, fmt);
    // Asks libtiff to take RGB scanlines and do the YCbCr conversion itself.
    if (photo == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    // One grey entry for each of the 1<<bits indices, the same in all three channels; for 4 bits
    // that is 16 entries from 0 to 3855.
    if (photo == PHOTOMETRIC_PALETTE) { std::vector<uint16_t> m(1 << bits); for (size_t i = 0; i < m.size(); ++i) m[i] = i * 257; TIFFSetField(t, TIFFTAG_COLORMAP, m.data(), m.data(), m.data()); }
    // Two or four samples mark the last one as unassociated alpha.
    if (spp == 2 || spp == 4) { uint16_t a[1] = {EXTRASAMPLE_UNASSALPHA}; TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, a); }
    // Bytes per sample; it is 0 for the 1- and 4-bit seeds, which take the other branch of the
    // strip path.
    const int bytes = bits / 8;
    if (tiled) {
        // One 16 by 16 tile covers the whole 16 by 12 image; its last four rows stay zero.
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16); TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
        std::vector<unsigned char> tile(TIFFTileSize(t), 0);
        // Separate planes get one tile each, with one sample per pixel; contiguous data put all
        // samples into a single tile.
        int planes = planar == PLANARCONFIG_SEPARATE ? spp : 1;
        for (int p = 0; p < planes; ++p) {
            int per = planar == PLANARCONFIG_SEPARATE ? 1 : spp;
            for (int y = 0; y < H; ++y) for (int x = 0; x < W; ++x) for (int c = 0; c < per; ++c) {
                // 8-bit samples take the value shifted right by 4, so the largest, 1272, becomes
                // 79.
                uint32_t v = value(x, y) >> (bits == 8 ? 4 : 0); std::memcpy(&tile[((y * 16 + x) * per + c) * bytes], &v, bytes); }
            TIFFWriteTile(t, tile.data(), 0, 0, 0, p);
        }
    } else {
        // JPEG gets a single strip holding all 12 rows, whole JPEG blocks tall; the others get 4
        // rows a strip, so three strips per plane.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, compression == COMPRESSION_JPEG ? 16 : 4);
        int planes = planar == PLANARCONFIG_SEPARATE ? spp : 1;
        int per = planar == PLANARCONFIG_SEPARATE ? 1 : spp;
        // The 8 spare bytes are what hold a sub-byte row: 16 pixels at 4 bits fill 8 bytes, at 1
        // bit 2 bytes.
        std::vector<unsigned char> line(W * per * bytes + 8);
        // In separate layout each plane is written whole, row by row, before the next; p names the
        // plane.
        for (int p = 0; p < planes; ++p) for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) for (int c = 0; c < per; ++c) {
                if (fmt == SAMPLEFORMAT_IEEEFP) { float f = value(x, y); std::memcpy(&line[(x * per + c) * 4], &f, 4); }
                else if (bits >= 8) { uint32_t v = value(x, y) >> (bits == 8 ? 4 : 0); std::memcpy(&line[(x * per + c) * bytes], &v, bytes); }
                else line[x * bits / 8] = 0x5a;
            }
            TIFFWriteScanline(t, line.data(), y, p);
        }
    }
    TIFFClose(t);
}

// Writes a 16 by 12 PNG of the given colour type, bit depth and interlacing.
void png(const std::string& name, int color, int depth, bool interlace) {
    FILE* f = fopen((dir + "png/" + name).c_str(), "wb");
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop i = png_create_info_struct(p);
    png_init_io(p, f);
    png_set_IHDR(p, i, W, H, depth, color, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, 0, 0);
    // Sixteen entries cover every index of the 4-bit palette seed.
    if (color == PNG_COLOR_TYPE_PALETTE) { png_color pal[16]; for (int k = 0; k < 16; ++k) pal[k] = {png_byte(k * 16), png_byte(k * 8), png_byte(k)}; png_set_PLTE(p, i, pal, 16); }
    png_write_info(p, i);
    int channels = color == PNG_COLOR_TYPE_RGB ? 3 : color == PNG_COLOR_TYPE_RGBA ? 4 : color == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    // Room for two bytes per sample, plus 8 bytes a row; rows are laid out rb bytes apart, which
    // never needs more.
    std::vector<unsigned char> rows(H * W * channels * 2 + H * 8);
    // The packed row length: 2-bit grey takes 16*2/8 = 4 bytes, 16-bit RGBA 16*4*2 = 128.
    size_t rb = png_get_rowbytes(p, i);
    std::vector<png_bytep> ptr(H);
    // Fills every byte of a row from the ramp, whatever the sample layout: byte k gets value(k %
    // W, y) >> 3, so the two bytes of a 16-bit sample come from different columns.
    for (int y = 0; y < H; ++y) { ptr[y] = rows.data() + y * rb; for (size_t k = 0; k < rb; ++k) ptr[y][k] = (unsigned char)(value(k % W, y) >> 3); }
    png_write_image(p, ptr.data()); png_write_end(p, i); png_destroy_write_struct(&p, &i); fclose(f);
}

void jpeg(const std::string& name, bool colour, bool progressive) {
    FILE* f = fopen((dir + "jpeg/" + name).c_str(), "wb");
    jpeg_compress_struct c{}; jpeg_error_mgr e{}; c.err = jpeg_std_error(&e); jpeg_create_compress(&c); jpeg_stdio_dest(&c, f);
    c.image_width = W; c.image_height = H; c.input_components = colour ? 3 : 1; c.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
    // Quality 70; the progressive seeds add the library's standard scan sequence.
    jpeg_set_defaults(&c); jpeg_set_quality(&c, 70, TRUE); if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> line(W * 3);
    // A colour row repeats the grey ramp once per component, because x % W starts over every 16
    // bytes.
    while (c.next_scanline < (unsigned)H) { for (int x = 0; x < W * c.input_components; ++x) line[x] = value(x % W, c.next_scanline) >> 3; JSAMPROW r = line.data(); jpeg_write_scanlines(&c, &r, 1); }
    jpeg_finish_compress(&c); jpeg_destroy_compress(&c); fclose(f);
}

// Writes an empty primary unit, then the image as an extension, tiled by tw*th when type names a
// compression.
void fits(const std::string& path, int type, int bitpix, long tw, long th, int naxis = 2, float q = 0) {
    // cfitsio will not create a file over an existing one.
    std::remove(path.c_str());
    int status = 0; fitsfile* f = nullptr;
    fits_create_diskfile(&f, path.c_str(), &status);
    // Naxis 0 makes the primary unit empty, so the image lands in the extension.
    fits_create_img(f, BYTE_IMG, 0, nullptr, &status);
    // Compression settings apply to the next image created, so they must come first; tiles are one
    // plane deep.
    if (type) { fits_set_compression_type(f, type, &status); long t[3] = {tw, th, 1}; fits_set_tile_dim(f, naxis, t, &status); }
    if (q != 0) fits_set_quantize_level(f, q, &status);
    // A 2-D image uses only the first two axes; a cube has two planes.
    long axes[3] = {W, H, 2};
    fits_create_img(f, bitpix, naxis, axes, &status);
    // The second plane repeats the first, since (k/W) % H starts over at k = W*H.
    std::vector<int> v(W * H * 2); for (int k = 0; k < W * H * 2; ++k) v[k] = value(k % W, (k / W) % H);
    // The added 0.25 keeps the floats off whole numbers.
    if (bitpix < 0) { std::vector<float> fv(v.begin(), v.end()); for (auto& x : fv) x += 0.25f; fits_write_img(f, TFLOAT, 1, W * H * (naxis == 3 ? 2 : 1), fv.data(), &status); }
    else if (bitpix == LONG_IMG) fits_write_img(f, TINT, 1, W * H * (naxis == 3 ? 2 : 1), v.data(), &status);
    else if (bitpix == BYTE_IMG) { std::vector<unsigned char> bv(v.size()); for (size_t k = 0; k < v.size(); ++k) bv[k] = v[k] / 8; fits_write_img(f, TBYTE, 1, W * H, bv.data(), &status); }
    else { std::vector<short> sv(v.size()); for (size_t k = 0; k < v.size(); ++k) sv[k] = bitpix == BYTE_IMG ? v[k] / 8 : v[k]; fits_write_img(f, TSHORT, 1, W * H * (naxis == 3 ? 2 : 1), sv.data(), &status); }
    fits_close_file(f, &status);
    // Status carries the first error through the later calls, so one check covers all of them.
    if (status) fprintf(stderr, "%s: status %d\n", path.c_str(), status);
}

int main(int, char** argv) {
    // Paths are built by plain concatenation, so the argument must end in a slash.
    dir = argv[1];
    tiff("grey8.tif", 1, 8, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_NONE, false);
    tiff("grey16_deflate.tif", 1, 16, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, false);
    tiff("float_lzw.tif", 1, 32, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_LZW, false, SAMPLEFORMAT_IEEEFP);
    tiff("rgb8.tif", 3, 8, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_NONE, false);
    tiff("rgb16_planar.tif", 3, 16, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE, COMPRESSION_PACKBITS, false);
    tiff("grey_alpha_planar.tif", 2, 16, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_SEPARATE, COMPRESSION_NONE, false);
    tiff("grey16_tiled.tif", 1, 16, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, true);
    tiff("rgba8_tiled.tif", 4, 8, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, COMPRESSION_NONE, true);
    tiff("ycbcr_jpeg.tif", 3, 8, PHOTOMETRIC_YCBCR, PLANARCONFIG_CONTIG, COMPRESSION_JPEG, false);
    tiff("palette4.tif", 1, 4, PHOTOMETRIC_PALETTE, PLANARCONFIG_CONTIG, COMPRESSION_NONE, false);
    tiff("bilevel_white.tif", 1, 1, PHOTOMETRIC_MINISWHITE, PLANARCONFIG_CONTIG, COMPRESSION_CCITTFAX4, false);
    png("grey8.png", PNG_COLOR_TYPE_GRAY, 8, false);
    png("grey16_interlaced.png", PNG_COLOR_TYPE_GRAY, 16, true);
    png("rgb8.png", PNG_COLOR_TYPE_RGB, 8, false);
    png("rgba16.png", PNG_COLOR_TYPE_RGBA, 16, false);
    png("grey_alpha8_interlaced.png", PNG_COLOR_TYPE_GRAY_ALPHA, 8, true);
    png("palette4.png", PNG_COLOR_TYPE_PALETTE, 4, false);
    png("grey2.png", PNG_COLOR_TYPE_GRAY, 2, false);
    jpeg("grey.jpg", false, false);
    jpeg("colour.jpg", true, false);
    jpeg("grey_progressive.jpg", false, true);
    jpeg("colour_progressive.jpg", true, true);
    const std::string c = dir + "compressed_fits/";
    // Sixteen by four tiles give three tiles for the 12 rows.
    fits(c + "rice16.fz", RICE_1, SHORT_IMG, W, 4);
    fits(c + "rice8.fz", RICE_1, BYTE_IMG, W, 4);
    // Eight by four tiles: two across, three down, six in all.
    fits(c + "rice32.fz", RICE_1, LONG_IMG, 8, 4);
    fits(c + "gzip1.fz", GZIP_1, SHORT_IMG, W, 6);
    fits(c + "gzip2_float.fz", GZIP_2, FLOAT_IMG, W, 6, 2, -0.01f);  // lossless floats
    // Single-row PLIO tiles: twelve of them.
    fits(c + "plio.fz", PLIO_1, SHORT_IMG, W, 1);
    fits(c + "hcompress16.fz", HCOMPRESS_1, SHORT_IMG, W, 6);
    fits(c + "hcompress32.fz", HCOMPRESS_1, LONG_IMG, W, 6);
    fits(c + "rice_float_dither.fz", RICE_1, FLOAT_IMG, W, 4, 2, 4.0f);
    // One 16 by 12 tile per plane, two for the cube.
    fits(c + "rice_cube.fz", RICE_1, SHORT_IMG, W, H, 3);
    // Type 0: an uncompressed image in an extension.
    fits(c + "extension.fits", 0, SHORT_IMG, 0, 0);
    // The dispatcher: one of each kind, and a gzip-compressed plain FITS file.
    const std::string r = dir + "read_image/";
    // Copies each seed into read_image under its bare file name, without its folder.
    for (const char* s : {"tiff/grey16_deflate.tif", "tiff/ycbcr_jpeg.tif", "png/rgb8.png", "jpeg/colour_progressive.jpg",
                          "compressed_fits/rice16.fz", "compressed_fits/hcompress16.fz"}) {
        std::string name = s; name = name.substr(name.find('/') + 1);
        std::ofstream(r + name, std::ios::binary) << slurp(dir + s);
    }
    // a plain image in the primary unit for the gzip seed
    { std::remove((r + "plain.fits").c_str()); int st = 0; fitsfile* f; fits_create_diskfile(&f, (r + "plain.fits").c_str(), &st);
      // A plain image in the primary unit, every pixel 7.
      long ax[2] = {W, H}; fits_create_img(f, SHORT_IMG, 2, ax, &st); std::vector<int> v(W * H, 7); fits_write_img(f, TINT, 1, W * H, v.data(), &st); fits_close_file(f, &st);
      // Gzips the plain file at level 9, then removes the uncompressed copy.
      std::string b = slurp(r + "plain.fits"); gzFile g = gzopen((r + "plain.fits.gz").c_str(), "wb9"); gzwrite(g, b.data(), b.size()); gzclose(g); std::remove((r + "plain.fits").c_str()); }
    { std::string b = slurp(c + "rice16.fz"); gzFile g = gzopen((r + "rice16.fz.gz").c_str(), "wb9"); gzwrite(g, b.data(), b.size()); gzclose(g); }
}
