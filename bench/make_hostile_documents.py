#!/usr/bin/env python3
"""Writes three small documents that expand to hundreds of MiB of text, for
bench/run-hostile.sh: each is a few KB on disk.

  empty-paragraphs.docx  word/document.xml holding 500 MiB of <w:p/>
  repeated-spine.epub    one 10 MiB chapter listed 50 times in the spine
  shared-stream.pdf      60 pages drawing one 8 MiB content stream

usage: make_hostile_documents.py FOLDER
"""
import sys
import zipfile
import zlib
from pathlib import Path


def docx(path: Path) -> None:
    head = (b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            b'<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
            b'<w:body>')
    tail = b'</w:body></w:document>'
    paragraph = b'<w:p/>'
    count = (500 << 20) // len(paragraph)
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        with archive.open('word/document.xml', 'w', force_zip64=True) as part:
            part.write(head)
            block = paragraph * (1 << 16)
            for _ in range(count // (1 << 16)):
                part.write(block)
            part.write(tail)


def epub(path: Path) -> None:
    words = b'chapter ' * ((10 << 20) // 8)
    chapter = b'<html><body><p>' + words + b'</p></body></html>'
    spine = b''.join(b'<itemref idref="c"/>' for _ in range(50))
    package = (b'<package><manifest><item id="c" href="c.xhtml"/></manifest><spine>' + spine +
               b'</spine></package>')
    container = (b'<container><rootfiles><rootfile full-path="c.opf"/></rootfiles>'
                 b'</container>')
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        archive.writestr('mimetype', b'application/epub+zip', zipfile.ZIP_STORED)
        archive.writestr('META-INF/container.xml', container)
        archive.writestr('c.opf', package)
        archive.writestr('c.xhtml', chapter)


def pdf(path: Path) -> None:
    line = b'(shared text on every page) Tj T* '
    stream = b'BT /F1 12 Tf 14 TL 72 720 Td ' + line * ((8 << 20) // len(line)) + b'ET'
    packed = zlib.compress(stream, 9)
    pages = 60
    objects = [
        b'<< /Type /Catalog /Pages 2 0 R >>',
        b'<< /Type /Pages /Kids [' + b' '.join(b'%d 0 R' % (5 + i) for i in range(pages)) +
        b'] /Count %d >>' % pages,
        b'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
        b'<< /Length %d /Filter /FlateDecode >>\nstream\n' % len(packed) + packed +
        b'\nendstream',
    ]
    for _ in range(pages):
        objects.append(b'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] '
                       b'/Resources << /Font << /F1 3 0 R >> >> /Contents 4 0 R >>')
    out = bytearray(b'%PDF-1.4\n')
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b'%d 0 obj\n' % number + body + b'\nendobj\n'
    xref = len(out)
    out += b'xref\n0 %d\n0000000000 65535 f \n' % (len(objects) + 1)
    for offset in offsets:
        out += b'%010d 00000 n \n' % offset
    out += b'trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n' % (
        len(objects) + 1, xref)
    path.write_bytes(bytes(out))


def main() -> None:
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    docx(folder / 'empty-paragraphs.docx')
    epub(folder / 'repeated-spine.epub')
    pdf(folder / 'shared-stream.pdf')


if __name__ == '__main__':
    main()
