#!/usr/bin/env python3
"""Writes a folder of about 200 documents / 40 MB mixing PDF, DOCX, EPUB,
PPTX, Markdown and plain text, made from real text on this machine
(Debian's documentation under /usr/share/doc) and the PDF manuals found
there. The same machine gives the same folder: files are taken in sorted
order and nothing is random.

    python3 bench/make_mixed_folder.py OUT_FOLDER [TOTAL_MB]   (the default, 41, gives about 40 MB)
"""
import gzip
import html
import os
import sys
import zipfile

OUT = sys.argv[1]
TOTAL = int(float(sys.argv[2] if len(sys.argv) > 2 else 41) * 1024 * 1024)
FILES = 200
KINDS = ["pdf", "docx", "epub", "pptx", "md", "txt"]


def texts():
    """Paragraphs of real text, in a fixed order."""
    for root, dirs, files in sorted(os.walk("/usr/share/doc")):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            if os.path.islink(path):
                continue
            try:
                if name.endswith(".gz"):
                    with gzip.open(path, "rb") as f:
                        data = f.read(4_000_000)
                elif name.startswith(("README", "NEWS", "copyright")) or name.endswith((".txt", ".md")):
                    with open(path, "rb") as f:
                        data = f.read(4_000_000)
                else:
                    continue
                text = data.decode("utf-8")
            except (OSError, UnicodeDecodeError, EOFError, gzip.BadGzipFile):
                continue
            if "\x00" in text:
                continue
            for para in text.split("\n\n"):
                para = " ".join(para.split())
                if len(para) > 40 and all(c.isprintable() for c in para):
                    yield para


paragraphs = texts()


def take(size):
    """Paragraphs of about size bytes."""
    out, total = [], 0
    for para in paragraphs:
        out.append(para)
        total += len(para.encode()) + 2
        if total >= size:
            break
    return out


def pdf_escape(line):
    return line.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def write_pdf(path, paras):
    # Latin-1 Helvetica lines, 50 to a page; text outside Latin-1 is dropped.
    lines = []
    for para in paras:
        para = para.encode("latin-1", "ignore").decode("latin-1")
        while para:
            lines.append(para[:90])
            para = para[90:]
        lines.append("")
    pages = [lines[i:i + 50] for i in range(0, len(lines), 50)] or [[""]]
    objects = ["<< /Type /Catalog /Pages 2 0 R >>", None,
               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"]
    kids = []
    for page in pages:
        body = "BT /F1 10 Tf 12 TL 50 800 Td " + " ".join(f"({pdf_escape(l)}) '" for l in page) + " ET"
        content = len(objects) + 1
        objects.append(f"<< /Length {len(body.encode('latin-1'))} >>\nstream\n{body}\nendstream")
        kids.append(len(objects) + 1)
        objects.append(f"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
                       f"/Resources << /Font << /F1 3 0 R >> >> /Contents {content} 0 R >>")
    objects[1] = f"<< /Type /Pages /Kids [{' '.join(f'{k} 0 R' for k in kids)}] /Count {len(kids)} >>"
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, obj in enumerate(objects, 1):
        offsets.append(len(out))
        out += f"{number} 0 obj\n{obj}\nendobj\n".encode("latin-1")
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode()
    for offset in offsets:
        out += f"{offset:010d} 00000 n \n".encode()
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode()
    with open(path, "wb") as f:
        f.write(out)


def write_docx(path, paras):
    body = "".join(f"<w:p><w:r><w:t>{html.escape(p)}</w:t></w:r></w:p>" for p in paras)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
        z.writestr("word/document.xml",
                   '<?xml version="1.0"?><w:document xmlns:w="http://schemas.openxmlformats.org/'
                   f'wordprocessingml/2006/main"><w:body>{body}</w:body></w:document>')


def write_pptx(path, paras):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
        for n in range(0, len(paras), 6):
            text = "".join(f"<a:p><a:r><a:t>{html.escape(p)}</a:t></a:r></a:p>" for p in paras[n:n + 6])
            z.writestr(f"ppt/slides/slide{n // 6 + 1}.xml",
                       '<p:sld xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" '
                       'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><p:cSld><p:spTree>'
                       f'<p:sp><p:txBody>{text}</p:txBody></p:sp></p:spTree></p:cSld></p:sld>')


def write_epub(path, paras):
    chapters = [paras[i:i + 40] for i in range(0, len(paras), 40)] or [[]]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("mimetype", "application/epub+zip", compress_type=zipfile.ZIP_STORED)
        z.writestr("META-INF/container.xml",
                   '<?xml version="1.0"?><container xmlns="urn:oasis:names:tc:opendocument:xmlns:container">'
                   '<rootfiles><rootfile full-path="OEBPS/content.opf" media-type="application/oebps-package+xml"/>'
                   '</rootfiles></container>')
        manifest = "".join(f'<item id="c{i}" href="c{i}.xhtml" media-type="application/xhtml+xml"/>'
                           for i in range(len(chapters)))
        spine = "".join(f'<itemref idref="c{i}"/>' for i in range(len(chapters)))
        z.writestr("OEBPS/content.opf",
                   '<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0">'
                   f"<manifest>{manifest}</manifest><spine>{spine}</spine></package>")
        for i, chapter in enumerate(chapters):
            body = "".join(f"<p>{html.escape(p)}</p>" for p in chapter)
            z.writestr(f"OEBPS/c{i}.xhtml",
                       '<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><head><title>'
                       f"Chapter {i + 1}</title></head><body><h1>Chapter {i + 1}</h1>{body}</body></html>")


def main():
    os.makedirs(OUT, exist_ok=True)
    # The PDF manuals on this machine come first, as they are.
    real_pdfs = []
    for root, _, files in sorted(os.walk("/usr/share/doc")):
        real_pdfs += [os.path.join(root, f) for f in sorted(files) if f.endswith(".pdf")]
    written = 0
    count = 0
    for source in real_pdfs[:10]:
        target = os.path.join(OUT, "manuals", os.path.basename(source))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(source, "rb") as f, open(target, "wb") as g:
            data = f.read()
            g.write(data)
        written += len(data)
        count += 1
    # The rest share what is left of the total, each about the same amount of text.
    each = max(4096, (TOTAL - written) // max(1, FILES - count))
    writers = {"pdf": write_pdf, "docx": write_docx, "pptx": write_pptx, "epub": write_epub}
    for n in range(FILES - count):
        kind = KINDS[n % len(KINDS)]
        # Zipped formats shrink: DOCX and EPUB get more text to end about as large.
        paras = take(int(each * {"docx": 2, "epub": 2, "pptx": 1}.get(kind, 1)))
        if not paras:
            break
        folder = os.path.join(OUT, f"week {n // 20 + 1:02d}")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, f"{kind} {n + 1:03d}.{kind}")
        if kind in writers:
            writers[kind](path, paras)
        else:
            with open(path, "w", encoding="utf-8") as f:
                if kind == "md":
                    f.write(f"# Notes {n + 1}\n\n")
                f.write("\n\n".join(paras) + "\n")
        written += os.path.getsize(path)
        count += 1
    print(f"{count} files, {written / 1048576:.1f} MB in {OUT}")


main()
