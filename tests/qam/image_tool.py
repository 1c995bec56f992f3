#!/usr/bin/env python3
"""Independent image encoders and decoders for the asset-system tests, written from the published file
formats with nothing but Python's standard library.

  png-decode FILE                      header and samples of a PNG as JSON; every CRC, the zlib stream and
                                       its Adler-32 are checked (exit 1 on any fault)
  png-encode FILE W H DEPTH TYPE HEX   a PNG of the given samples (big-endian for 16 bits), the rows
                                       filtered with the five filter types in turn
  hdr-encode FILE W H F...             a flat (not run-length) Radiance RGBE file of W x H RGB values
  exr-write FILE JSON                  a single-part scanline EXR: {"compression": "none"|"zips"|"zip",
                                       "window": [x0, y0, x1, y1], "channels": [{"name", "type":
                                       0 uint | 1 half | 2 float, "hex": little-endian values}]}
  exr-decode FILE [PART]               the window and channels (hex) of one part of an EXR file,
                                       scanline or one-level tiled, stored uncompressed or with zlib
"""
import json
import struct
import sys
import zlib


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


# ---- PNG -------------------------------------------------------------------------------------------

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def png_decode(path):
    data = open(path, "rb").read()
    if data[:8] != PNG_SIGNATURE:
        fail("bad signature")
    at = 8
    chunks = []
    idat = b""
    header = None
    while at < len(data):
        if at + 12 > len(data):
            fail("truncated chunk")
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            fail("bad CRC in " + kind.decode("latin-1"))
        chunks.append({"type": kind.decode("latin-1"), "length": length})
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
        if kind == b"IEND":
            break
    if at != len(data):
        fail("bytes after IEND")
    width, height, depth, colour, _, _, interlace = header
    if interlace:
        fail("interlaced")
    d = zlib.decompressobj()
    raw = d.decompress(idat)
    if not d.eof or d.unused_data:
        fail("zlib stream not ended exactly")
    channels = CHANNELS[colour]
    bpp = max(1, channels * depth // 8)
    stride = (width * channels * depth + 7) // 8
    if len(raw) != height * (stride + 1):
        fail("wrong image data length")
    rows = []
    prev = bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                line[i] = (line[i] + paeth(a, b, c)) & 255
            elif f != 0:
                fail("bad filter type")
        rows.append(bytes(line))
        prev = line
    samples = []
    for line in rows:
        if depth == 16:
            samples += [v for (v,) in struct.iter_unpack(">H", line)]
        elif depth == 8:
            samples += list(line)
        else:
            fail("unsupported depth")
    print(json.dumps({"width": width, "height": height, "depth": depth, "colour_type": colour,
                      "chunks": chunks, "samples": samples}))


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png_encode(path, width, height, depth, colour, hexdata):
    raw = bytes.fromhex(hexdata)
    channels = CHANNELS[colour]
    bpp = channels * depth // 8
    stride = width * bpp
    if len(raw) != stride * height:
        fail("sample bytes do not fill the image")
    out = bytearray()
    prev = bytearray(stride)
    for y in range(height):
        line = raw[y * stride:(y + 1) * stride]
        f = y % 5
        filtered = bytearray(stride)
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            predictor = [0, a, b, (a + b) // 2, paeth(a, b, c)][f]
            filtered[i] = (line[i] - predictor) & 255
        out.append(f)
        out += filtered
        prev = bytearray(line)
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    png = PNG_SIGNATURE + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", zlib.compress(bytes(out), 9))
    png += png_chunk(b"IEND", b"")
    open(path, "wb").write(png)


# ---- Radiance HDR ----------------------------------------------------------------------------------

def rgbe(r, g, b):
    import math
    v = max(r, g, b)
    if v < 1e-32:
        return bytes(4)
    m, e = math.frexp(v)
    scale = m * 256.0 / v
    return bytes([int(r * scale), int(g * scale), int(b * scale), e + 128])


def hdr_encode(path, width, height, values):
    if len(values) != width * height * 3:
        fail("values do not fill the image")
    out = b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n" + ("-Y %d +X %d\n" % (height, width)).encode()
    for i in range(width * height):
        out += rgbe(*values[3 * i:3 * i + 3])
    open(path, "wb").write(out)


# ---- OpenEXR ---------------------------------------------------------------------------------------

EXR_MAGIC = 20000630
SIZES = {0: 4, 1: 2, 2: 4}
COMPRESSION = {"none": (0, 1), "zips": (2, 1), "zip": (3, 16)}


def attribute(name, kind, value):
    return name.encode() + b"\0" + kind.encode() + b"\0" + struct.pack("<i", len(value)) + value


def zip_pack(raw):
    half = (len(raw) + 1) // 2
    t = bytearray(len(raw))
    t[:half] = raw[0::2]
    t[half:] = raw[1::2]
    p = t[0] if t else 0
    for i in range(1, len(t)):
        d = (t[i] - p + 128 + 256) & 255
        p = t[i]
        t[i] = d
    packed = zlib.compress(bytes(t), 9)
    return packed if len(packed) < len(raw) else raw


def zip_unpack(packed, size):
    if len(packed) == size:
        return packed
    t = bytearray(zlib.decompress(packed))
    if len(t) != size:
        fail("bad zlib block size")
    for i in range(1, len(t)):
        t[i] = (t[i - 1] + t[i] - 128) & 255
    half = (size + 1) // 2
    raw = bytearray(size)
    raw[0::2] = t[:half]
    raw[1::2] = t[half:]
    return bytes(raw)


def exr_write(path, spec):
    compression, lines = COMPRESSION[spec["compression"]]
    x0, y0, x1, y1 = spec["window"]
    width, height = x1 - x0 + 1, y1 - y0 + 1
    channels = sorted(spec["channels"], key=lambda c: c["name"].encode())
    planes = []
    for c in channels:
        data = bytes.fromhex(c["hex"])
        if len(data) != width * height * SIZES[c["type"]]:
            fail("channel " + c["name"] + " does not fill the window")
        planes.append(data)
    chlist = b""
    for c in channels:
        chlist += c["name"].encode() + b"\0" + struct.pack("<iB3xii", c["type"], 0, 1, 1)
    chlist += b"\0"
    window = struct.pack("<iiii", x0, y0, x1, y1)
    header = (attribute("channels", "chlist", chlist) +
              attribute("compression", "compression", bytes([compression])) +
              attribute("dataWindow", "box2i", window) +
              attribute("displayWindow", "box2i", window) +
              attribute("lineOrder", "lineOrder", b"\0") +
              attribute("pixelAspectRatio", "float", struct.pack("<f", 1.0)) +
              attribute("screenWindowCenter", "v2f", struct.pack("<ff", 0.0, 0.0)) +
              attribute("screenWindowWidth", "float", struct.pack("<f", 1.0)) + b"\0")
    long_names = any(len(c["name"]) > 31 for c in channels)
    start = struct.pack("<ii", EXR_MAGIC, 2 | (0x400 if long_names else 0)) + header
    count = (height + lines - 1) // lines
    chunks = []
    for k in range(count):
        raw = b""
        for y in range(k * lines, min(height, (k + 1) * lines)):
            for c, data in zip(channels, planes):
                row = width * SIZES[c["type"]]
                raw += data[y * row:(y + 1) * row]
        packed = raw if compression == 0 else zip_pack(raw)
        chunks.append(struct.pack("<ii", y0 + k * lines, len(packed)) + packed)
    offsets = []
    at = len(start) + 8 * count
    for c in chunks:
        offsets.append(at)
        at += len(c)
    open(path, "wb").write(start + b"".join(struct.pack("<Q", o) for o in offsets) + b"".join(chunks))


def exr_headers(data):
    """The attribute dictionaries of every part, and the offset just past the headers."""
    magic, version = struct.unpack("<ii", data[:8])
    if magic != EXR_MAGIC or version & 0xFF != 2:
        fail("not a version 2 EXR file")
    if version & 0x800:
        fail("deep files are not decoded here")
    multipart = bool(version & 0x1000)
    at = 8
    headers = []
    while True:
        if multipart and data[at] == 0:
            at += 1
            break
        attrs = {}
        while data[at] != 0:
            end = data.index(b"\0", at)
            name = data[at:end].decode()
            at = data.index(b"\0", end + 1) + 1
            (size,) = struct.unpack("<i", data[at:at + 4])
            attrs[name] = data[at + 4:at + 4 + size]
            at += 4 + size
        at += 1
        attrs["_tiled"] = bool(version & 0x200) if not multipart else attrs.get("type") == b"tiledimage"
        headers.append(attrs)
        if not multipart:
            break
    return headers, multipart, at


def exr_decode(path, part):
    data = open(path, "rb").read()
    headers, multipart, at = exr_headers(data)

    def geometry(attrs):
        x0, y0, x1, y1 = struct.unpack("<iiii", attrs["dataWindow"])
        width, height = x1 - x0 + 1, y1 - y0 + 1
        compression = attrs["compression"][0]
        if attrs["_tiled"]:
            tx, ty, mode = struct.unpack("<IIB", attrs["tiles"])
            if mode & 0xF != 0:
                fail("only one-level tiled parts are decoded here")
            count = ((width + tx - 1) // tx) * ((height + ty - 1) // ty)
        else:
            lines = {0: 1, 2: 1, 3: 16, 4: 32}.get(compression, 16)
            count = (height + lines - 1) // lines
        if "chunkCount" in attrs:
            (count,) = struct.unpack("<i", attrs["chunkCount"])
        return x0, y0, x1, y1, width, height, compression, count

    # The offset tables of every part, one after another.
    tables = []
    for attrs in headers:
        count = geometry(attrs)[7]
        tables.append(struct.unpack("<%dQ" % count, data[at:at + 8 * count]))
        at += 8 * count
    attrs = headers[part]
    x0, y0, x1, y1, width, height, compression, _ = geometry(attrs)
    if compression not in (0, 2, 3):
        fail("compression %d is not decoded here" % compression)
    channels = []
    cl = attrs["channels"]
    i = 0
    while cl[i] != 0:
        end = cl.index(b"\0", i)
        name = cl[i:end].decode()
        ptype, _, xs, ys = struct.unpack("<iB3xii", cl[end + 1:end + 17])
        if xs != 1 or ys != 1:
            fail("subsampled channels are not decoded here")
        channels.append((name, ptype))
        i = end + 17
    planes = [bytearray(width * height * SIZES[t]) for _, t in channels]

    def place(raw, rx, ry, rw, rh):
        o = 0
        for y in range(rh):
            for (name, t), plane in zip(channels, planes):
                n = rw * SIZES[t]
                row = width * SIZES[t]
                dst = (ry + y) * row + rx * SIZES[t]
                plane[dst:dst + n] = raw[o:o + n]
                o += n
        if o != len(raw):
            fail("block size does not match its lines")

    for off in tables[part]:
        if multipart:
            (number,) = struct.unpack("<i", data[off:off + 4])
            if number != part:
                fail("chunk of another part in the table")
            off += 4
        if attrs["_tiled"]:
            tx, ty, _ = struct.unpack("<IIB", attrs["tiles"])
            cx, cy, lx, ly, size = struct.unpack("<iiiii", data[off:off + 20])
            rw, rh = min(tx, width - cx * tx), min(ty, height - cy * ty)
            raw_size = sum(rw * rh * SIZES[t] for _, t in channels)
            block = data[off + 20:off + 20 + size]
            place(block if compression == 0 else zip_unpack(block, raw_size), cx * tx, cy * ty, rw, rh)
        else:
            lines = {0: 1, 2: 1, 3: 16}[compression]
            y, size = struct.unpack("<ii", data[off:off + 8])
            ry = y - y0
            rh = min(lines, height - ry)
            raw_size = sum(width * rh * SIZES[t] for _, t in channels)
            block = data[off + 8:off + 8 + size]
            place(block if compression == 0 else zip_unpack(block, raw_size), 0, ry, width, rh)
    print(json.dumps({"window": [x0, y0, x1, y1], "tiled": attrs["_tiled"], "compression": compression,
                      "channels": [{"name": n, "type": t, "hex": p.hex()}
                                   for (n, t), p in zip(channels, planes)]}))


def main():
    args = sys.argv[1:]
    if not args:
        fail(__doc__)
    command = args[0]
    if command == "png-decode":
        png_decode(args[1])
    elif command == "png-encode":
        png_encode(args[1], int(args[2]), int(args[3]), int(args[4]), int(args[5]), args[6])
    elif command == "hdr-encode":
        hdr_encode(args[1], int(args[2]), int(args[3]), [float(v) for v in args[4:]])
    elif command == "exr-write":
        exr_write(args[1], json.loads(args[2]))
    elif command == "exr-decode":
        exr_decode(args[1], int(args[2]) if len(args) > 2 else 0)
    else:
        fail("unknown command " + command)


if __name__ == "__main__":
    main()
