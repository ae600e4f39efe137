"""Decodes the PNG screenshots Chromium writes, with zlib alone, and tells whether one is blank."""
import collections
import itertools
import operator
import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"
# Bytes per pixel of the 8-bit colour types: grey, RGB, grey + alpha, RGBA.
CHANNELS = {0: 1, 2: 3, 4: 2, 6: 4}
# A page with no more than this share of pixels off its commonest colour shows next to nothing: a
# heading of one word on an empty 1280x2000 screenshot stays under it, one small chart goes over.
BLANK_INK_SHARE = 0.001


class PngError(ValueError):
    pass


def _chunks(data):
    if not data.startswith(SIGNATURE):
        raise PngError("not a PNG file (no signature)")
    pos = len(SIGNATURE)
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos : pos + 8])
        body = data[pos + 8 : pos + 8 + length]
        if len(body) != length:
            raise PngError(f"chunk {kind!r} is cut short")
        yield kind, body
        pos += 12 + length
        if kind == b"IEND":
            return
    raise PngError("no IEND chunk: the file is cut short")


def _unfilter_sub(line, bpp):
    out = bytearray(len(line))
    for c in range(bpp):
        out[c::bpp] = bytes(map((255).__and__, itertools.accumulate(line[c::bpp])))
    return out


def _unfilter_up(line, prior):
    return bytearray(map((255).__and__, map(operator.add, line, prior)))


def _unfilter_average(line, prior, bpp):
    out = bytearray(len(line))
    for i, x in enumerate(line):
        left = out[i - bpp] if i >= bpp else 0
        out[i] = (x + ((left + prior[i]) >> 1)) & 255
    return out


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _unfilter_paeth(line, prior, bpp):
    out = bytearray(len(line))
    for i, x in enumerate(line):
        if i >= bpp:
            out[i] = (x + _paeth(out[i - bpp], prior[i], prior[i - bpp])) & 255
        else:
            out[i] = (x + prior[i]) & 255
    return out


def decode(data):
    """Returns (width, height, channels, rows) of an 8-bit, non-interlaced PNG, rows being the
    unfiltered bytes of each scanline; raises PngError on anything else or a damaged file."""
    header, compressed = None, []
    for kind, body in _chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed.append(body)
    if header is None:
        raise PngError("no IHDR chunk")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in CHANNELS or interlace != 0:
        raise PngError(f"unsupported PNG: bit depth {depth}, colour type {colour}, "
                       f"interlace {interlace}")
    try:
        raw = zlib.decompress(b"".join(compressed))
    except zlib.error as error:
        raise PngError(f"image data does not inflate: {error}") from None
    bpp = CHANNELS[colour]
    stride = width * bpp
    if len(raw) != height * (stride + 1):
        raise PngError(f"image data holds {len(raw)} bytes, {height * (stride + 1)} expected")
    rows, prior = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], raw[start + 1 : start + 1 + stride]
        if kind == 0:
            row = bytearray(line)
        elif kind == 1:
            row = _unfilter_sub(line, bpp)
        elif kind == 2:
            row = _unfilter_up(line, prior)
        elif kind == 3:
            row = _unfilter_average(line, prior, bpp)
        elif kind == 4:
            row = _unfilter_paeth(line, prior, bpp)
        else:
            raise PngError(f"scanline {y} has filter type {kind}")
        rows.append(row)
        prior = row
    return width, height, bpp, rows


def colour_counts(rows, bpp):
    """How many pixels have each colour (a tuple of channel bytes)."""
    counts, seen = collections.Counter(), {}
    for row in rows:
        # Most rows of a page are copies of a few (margins, blank bands): count each kind once.
        key = bytes(row)
        if key not in seen:
            seen[key] = collections.Counter(zip(*(row[c::bpp] for c in range(bpp))))
        counts.update(seen[key])
    return counts


def blank_reason(decoded):
    """None when the decoded PNG shows something; otherwise why it counts as blank."""
    width, height, bpp, rows = decoded
    if width == 0 or height == 0:
        return f"the screenshot is {width}x{height} pixels"
    counts = colour_counts(rows, bpp)
    pixels = width * height
    colour, most = counts.most_common(1)[0]
    ink = pixels - most
    if ink <= pixels * BLANK_INK_SHARE:
        return (f"{ink} of {pixels} pixels differ from the background colour {colour} "
                f"(at most {BLANK_INK_SHARE:.1%} counts as blank)")
    return None
