#!/usr/bin/env python3
"""Image-only PDFs of the kinds scanners write, made from a grayscale page
image (a binary PGM, as `mutool draw -c gray -o page.pgm` writes it).

  scan_pdf.py ccitt PAGE.pgm OUT.pdf   one CCITT Group 4 (fax) image
  scan_pdf.py jbig2 PAGE.pgm OUT.pdf   the same coded as JBIG2 (a generic
                                       region in MMR coding, which is Group 4)
  scan_pdf.py huge PAGE.pgm OUT.pdf WIDTH HEIGHT DPI
                                       a WIDTH x HEIGHT gray image (Flate)
                                       holding PAGE at its top left, on a page
                                       the size the image has at DPI

The Group 4 coding is libtiff's, through ImageMagick (Debian's imagemagick);
the rest is written here, so the same input always gives the same file.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib


def read_pgm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P5" or int(fields[3]) != 255:
        sys.exit("scan_pdf: PAGE must be an 8-bit binary PGM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + width * height]
    return width, height, pixels


def group4(pgm):
    """The image's Group 4 code (one strip) and whether a 0 bit in it is black."""
    with tempfile.TemporaryDirectory() as work:
        tiff = os.path.join(work, "page.tif")
        subprocess.run(
            ["convert", pgm, "-threshold", "50%", "-type", "bilevel", "-compress", "Group4",
             "-define", "tiff:rows-per-strip=1000000", tiff],
            check=True)
        with open(tiff, "rb") as f:
            data = f.read()
    order = "<" if data[:2] == b"II" else ">"
    (ifd,) = struct.unpack(order + "I", data[4:8])
    (count,) = struct.unpack(order + "H", data[ifd:ifd + 2])
    tags = {}
    for i in range(count):
        entry = data[ifd + 2 + 12 * i: ifd + 14 + 12 * i]
        tag, kind, n = struct.unpack(order + "HHI", entry[:8])
        if n != 1:
            tags[tag] = None  # several values: more than one strip
        elif kind == 3:
            tags[tag] = struct.unpack(order + "H", entry[8:10])[0]
        else:
            tags[tag] = struct.unpack(order + "I", entry[8:12])[0]
    if tags.get(259) != 4 or tags.get(273) is None or tags.get(279) is None:
        sys.exit("scan_pdf: ImageMagick did not write one Group 4 strip")
    if tags.get(266, 1) != 1:
        sys.exit("scan_pdf: the strip's bits are in reverse order")
    code = data[tags[273]:tags[273] + tags[279]]
    # Group 4 codes runs of "white" (0 bits in TIFF's raster); with
    # PhotometricInterpretation 1 (min is black) those pixels are black.
    return tags[256], tags[257], code, tags.get(262, 0) == 1


def segment(number, kind, data, page=1):
    """A JBIG2 segment header (no referred-to segments, one-byte page) and its data."""
    return struct.pack(">IBBBI", number, kind, 0, page, len(data)) + data


def jbig2_mmr(width, height, code, zero_is_black):
    page_info = struct.pack(">IIIIBH", width, height, 0, 0, 0, 0)
    region = struct.pack(">IIIIB", width, height, 0, 0, 0) + bytes([1])  # MMR coding
    stream = segment(0, 48, page_info) + segment(1, 38, region + code)
    # JBIG2 keeps 1 for black; MMR's "white" runs are its 0 bits.
    decode = " /Decode [1 0]" if zero_is_black else ""
    return stream, f"/Filter /JBIG2Decode{decode}"


def ccitt(width, height, code, zero_is_black):
    black_is_1 = "true" if zero_is_black else "false"
    return code, (f"/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns {width} "
                  f"/Rows {height} /BlackIs1 {black_is_1} >>")


def huge(pgm, width, height):
    page_width, page_height, pixels = read_pgm(pgm)
    packer = zlib.compressobj(9)
    parts = []
    white = b"\xff" * width
    for y in range(height):
        if y < page_height:
            row = pixels[y * page_width:(y + 1) * page_width][:width]
            row += white[:width - len(row)]
        else:
            row = white
        parts.append(packer.compress(row))
    parts.append(packer.flush())
    return b"".join(parts), "/Filter /FlateDecode"


def write_pdf(out, width, height, bits, stream, filters, dpi):
    points_w, points_h = width * 72 / dpi, height * 72 / dpi
    content = f"q {points_w:.2f} 0 0 {points_h:.2f} 0 0 cm /Im Do Q".encode()
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        (f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {points_w:.2f} {points_h:.2f}] "
         f"/Resources << /XObject << /Im 4 0 R >> >> /Contents 5 0 R >>").encode(),
        (f"<< /Type /XObject /Subtype /Image /Width {width} /Height {height} "
         f"/ColorSpace /DeviceGray /BitsPerComponent {bits} {filters} /Length {len(stream)} >>\n"
         f"stream\n").encode() + stream + b"\nendstream",
        f"<< /Length {len(content)} >>\nstream\n".encode() + content + b"\nendstream",
    ]
    body = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, obj in enumerate(objects, start=1):
        offsets.append(len(body))
        body += f"{number} 0 obj\n".encode() + obj + b"\nendobj\n"
    xref = len(body)
    body += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for offset in offsets:
        body += f"{offset:010d} 00000 n \n".encode()
    body += (f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\n"
             f"startxref\n{xref}\n%%EOF\n").encode()
    with open(out, "wb") as f:
        f.write(body)


def main(argv):
    if len(argv) == 4 and argv[1] in ("ccitt", "jbig2"):
        width, height, code, zero_is_black = group4(argv[2])
        coder = ccitt if argv[1] == "ccitt" else jbig2_mmr
        stream, filters = coder(width, height, code, zero_is_black)
        write_pdf(argv[3], width, height, 1, stream, filters, 300)
    elif len(argv) == 7 and argv[1] == "huge":
        width, height, dpi = int(argv[4]), int(argv[5]), int(argv[6])
        stream, filters = huge(argv[2], width, height)
        write_pdf(argv[3], width, height, 8, stream, filters, dpi)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
