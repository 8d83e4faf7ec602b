#include "ingest/pdftext/pdf_stages.h"

#include <fcntl.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "ingest/pdftext/mupdf_context.h"
#include "platform/os_error.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

namespace orvane::pdftext {
namespace {

void silent_poppler(const std::string&, void*) {}

// Poppler offers no way to read the current handler back; restoring means
// printing to standard error again, as Poppler does by default.
void stderr_poppler(const std::string& message, void*) {
  std::fprintf(stderr, "poppler: %s\n", message.c_str());
}

// fz_try is setjmp: each one lives in a function of its own, so that no
// local of a caller can be clobbered by the longjmp.
fz_document* open_pdf(fz_context* ctx, const char* path, int& count) {
  fz_document* doc = nullptr;
  fz_var(doc);
  fz_try(ctx) {
    doc = reinterpret_cast<fz_document*>(pdf_open_document(ctx, path));
    if (fz_needs_password(ctx, doc)) fz_authenticate_password(ctx, doc, "");
    count = fz_count_pages(ctx, doc);
  }
  fz_catch(ctx) {
    fz_drop_document(ctx, doc);
    return nullptr;
  }
  return doc;
}

// Finding page n walks the page tree from its root, counting the kids before
// it: with one flat /Kids array of N pages (what simple generators write)
// reading every page costs N^2/2 steps, minutes for 100,000 pages. The cached
// tree maps page numbers to objects once. A tree that cannot be mapped is
// left to the walk, which skips its broken pages one by one as before.
bool cache_page_tree(fz_context* ctx, pdf_document* doc) {
  fz_try(ctx) {
    pdf_load_page_tree(ctx, doc);
  }
  fz_catch(ctx) {
    return false;
  }
  return true;
}

// The text of one page, or null when the page cannot be read; has_image
// tells whether the page draws any image (a page without one has nothing
// to recognise).
fz_buffer* page_text(fz_context* ctx, fz_document* doc, int index, bool& has_image) {
  fz_stext_page* text_page = nullptr;
  fz_buffer* buffer = nullptr;
  fz_var(text_page);
  fz_var(buffer);
  fz_try(ctx) {
    fz_stext_options options{};
    options.flags = FZ_STEXT_PRESERVE_IMAGES;
    text_page = fz_new_stext_page_from_page_number(ctx, doc, index, &options);
    for (fz_stext_block* block = text_page->first_block; block != nullptr; block = block->next) {
      if (block->type == FZ_STEXT_BLOCK_IMAGE) has_image = true;
    }
    buffer = fz_new_buffer_from_stext_page(ctx, text_page);
  }
  fz_always(ctx) {
    fz_drop_stext_page(ctx, text_page);
  }
  fz_catch(ctx) {
    fz_drop_buffer(ctx, buffer);
    return nullptr;
  }
  return buffer;
}

}  // namespace

int mupdf_page_texts(const char* path,
                     const std::function<void(int, std::string_view, bool)>& page) {
  const MupdfContext owned = new_quiet_mupdf_context();
  fz_context* ctx = owned.get();
  if (ctx == nullptr) return 0;

  int count = 0;
  fz_document* doc = open_pdf(ctx, path, count);
  if (doc == nullptr) return 0;
  // Nothing below changes the page tree, which the cache requires.
  pdf_document* pdf = pdf_document_from_fz_document(ctx, doc);
  const bool cached = pdf != nullptr && cache_page_tree(ctx, pdf);
  for (int i = 0; i < count; ++i) {
    bool has_image = false;
    fz_buffer* buffer = page_text(ctx, doc, i, has_image);
    if (buffer == nullptr) continue;  // this page is skipped
    // The callback runs outside fz_try: C++ must not unwind through setjmp.
    unsigned char* data = nullptr;
    const std::size_t size = fz_buffer_storage(ctx, buffer, &data);
    page(i + 1, std::string_view(reinterpret_cast<const char*>(data), size), has_image);
    fz_drop_buffer(ctx, buffer);
  }
  if (cached) pdf_drop_page_tree(ctx, pdf);
  fz_drop_document(ctx, doc);
  return count;
}

WholeText poppler_whole_text(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int code = errno;
    return {WholeText::Status::kError,
            "PDF text extraction failed: " + platform::os_error_text(code)};
  }
  ::close(fd);

  poppler::set_debug_error_function(silent_poppler, nullptr);
  WholeText result{WholeText::Status::kText, {}};
  try {
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
    if (!doc) {
      result = {WholeText::Status::kError,
                "PDF text extraction failed: the file could not be opened as a PDF document. It "
                "may be damaged or not a PDF."};
    } else if (doc->is_locked()) {
      result = {WholeText::Status::kError,
                "PDF text extraction failed: the PDF is protected by a password."};
    } else {
      const int pages = doc->pages();
      for (int i = 0; i < pages; ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        if (!page) continue;
        const poppler::byte_array bytes = page->text().to_utf8();
        if (!result.text.empty()) result.text.append("\n\n");
        result.text.append(bytes.data(), bytes.size());
      }
    }
  } catch (...) {
    result = {WholeText::Status::kAborted, {}};
  }
  poppler::set_debug_error_function(stderr_poppler, nullptr);
  return result;
}

}  // namespace orvane::pdftext
