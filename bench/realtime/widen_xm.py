#!/usr/bin/env python3
"""widen_xm.py IN.xm OUT.xm CHANNELS: the same tune with CHANNELS channels, every row's notes
repeated across the new ones (channel k plays what channel k mod N played), for a player test
that needs many voices. CHANNELS must be a multiple of the tune's own channel count."""
import struct
import sys


def row_spans(data, pos, channels):
    """Offsets of one row's notes: a list of (start, end), and the end of the row."""
    spans = []
    for _ in range(channels):
        start = pos
        b = data[pos]
        if b & 0x80:
            pos += 1 + bin(b & 0x1F).count("1")
        else:
            pos += 5
        spans.append((start, pos))
    return spans, pos


def main():
    src, dst, want = sys.argv[1], sys.argv[2], int(sys.argv[3])
    data = open(src, "rb").read()
    if data[:17] != b"Extended Module: ":
        sys.exit("widen_xm: %s is not an XM module" % src)
    header_size = struct.unpack_from("<I", data, 60)[0]
    channels, patterns = struct.unpack_from("<HH", data, 68)
    if want % channels != 0 or want > 32:
        sys.exit("widen_xm: %d channels is no multiple of %d (at most 32)" % (want, channels))
    out = bytearray(data[:60 + header_size])
    struct.pack_into("<H", out, 68, want)
    pos = 60 + header_size
    for _ in range(patterns):
        length, _packing, rows, packed = struct.unpack_from("<IBHH", data, pos)
        body = data[pos + length:pos + length + packed]
        wide = bytearray()
        p = 0
        if packed:
            for _ in range(rows):
                spans, p = row_spans(body, p, channels)
                for k in range(want):
                    s, e = spans[k % channels]
                    wide += body[s:e]
        if len(wide) > 0xFFFF:
            sys.exit("widen_xm: a pattern of %d channels does not fit an XM pattern" % want)
        head = bytearray(data[pos:pos + length])
        struct.pack_into("<H", head, 7, len(wide))
        out += head + wide
        pos += length + packed
    out += data[pos:]
    open(dst, "wb").write(out)


if __name__ == "__main__":
    main()
