"""Checks an uploaded file before a job is made of it: what kind of image it is (by its first
bytes, never by its name) and how many pixels it declares (from its header, without decoding
the pixels, so a decompression bomb is refused before anything is decoded).

`inspect_image(path, max_pixels)` returns an ImageInfo or raises UploadError with the HTTP
status to answer (422 not an image the solver reads, 413 more pixels than allowed).
"""

import dataclasses
import gzip
import math
import warnings

# The kinds the solver reads and their first bytes. A gzip stream is taken for a gzipped FITS
# file (the only gzip the solver reads) and checked as one.
MAGIC = (
    (b"SIMPLE  =", "fits"),
    (b"\x1f\x8b", "fits.gz"),
    (b"\x89PNG\r\n\x1a\n", "png"),
    (b"\xff\xd8\xff", "jpeg"),
    (b"II*\x00", "tiff"),
    (b"MM\x00*", "tiff"),
)
ROWS_TOP_DOWN = {"png", "jpeg", "tiff"}


class UploadError(Exception):
    def __init__(self, status, message):
        super().__init__(message)
        self.status = status
        self.message = message


@dataclasses.dataclass
class ImageInfo:
    kind: str       # fits, fits.gz, png, jpeg or tiff
    width: int
    height: int


def sniff(head):
    for magic, kind in MAGIC:
        if head.startswith(magic):
            return kind
    return None


def _fits_size(path, kind):
    from astropy.io import fits
    opener = gzip.open if kind == "fits.gz" else open
    try:
        with opener(path, "rb") as stream:
            if kind == "fits.gz" and not stream.read(9).startswith(b"SIMPLE  ="):
                raise UploadError(422, "the gzip stream holds no FITS file")
        # Headers only: astropy reads the data of an HDU lazily, on first use.
        with fits.open(path, lazy_load_hdus=True, memmap=False) as hdus:
            best = None
            for hdu in hdus:
                # A tile-compressed image shows its image header here (NAXISn of the image).
                if not hdu.is_image:
                    continue
                header = hdu.header
                axes = [int(header.get("NAXIS%d" % i, 0)) for i in range(1, int(header.get("NAXIS", 0)) + 1)]
                if best is None and len(axes) >= 2 and min(axes) > 0:
                    best = (axes[0], axes[1], math.prod(axes))
            if best is None:
                raise UploadError(422, "the FITS file holds no 2-D image")
            return best
    except UploadError:
        raise
    except Exception as error:
        raise UploadError(422, "not a readable FITS file: %s" % error) from None


def _picture_size(path):
    from PIL import Image
    try:
        # Image.open reads the header only. Pillow's own bomb guard would refuse a huge size
        # before this module's limit could name it: the size is checked here instead.
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", Image.DecompressionBombWarning)
            limit, Image.MAX_IMAGE_PIXELS = Image.MAX_IMAGE_PIXELS, None
            try:
                with Image.open(path) as picture:
                    width, height = picture.size
                    frames = getattr(picture, "n_frames", 1)
            finally:
                Image.MAX_IMAGE_PIXELS = limit
    except Exception as error:
        raise UploadError(422, "not a readable picture: %s" % error) from None
    return width, height, width * height * max(1, frames)


def inspect_image(path, max_pixels):
    with open(path, "rb") as stream:
        kind = sniff(stream.read(16))
    if kind is None:
        raise UploadError(422, "not an image the solver reads (FITS, gzipped FITS, PNG, JPEG or TIFF)")
    if kind in ("fits", "fits.gz"):
        width, height, pixels = _fits_size(path, kind)
    else:
        width, height, pixels = _picture_size(path)
    if pixels > max_pixels:
        raise UploadError(413, "the image declares %d pixels, more than the %d this server accepts"
                          % (pixels, max_pixels))
    return ImageInfo(kind, width, height)
