/*
 * Renders one PDF page in grayscale with MuPDF and has Tesseract's LSTM engine read it, returning
 * text, mean confidence, resolution and word boxes as an OcrPage. The file is opened twice: a pass
 * with scale 0 only measures the page so that the resolution can be lowered to fit max_pixels, and
 * a second pass renders it. The pixmap is copied into a packed buffer before Tesseract sees it.
 * Each failure returns ok false with a text for the learner in error.
 */
#include "ingest/pdftext/ocr_page.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "ingest/pdftext/mupdf_context.h"

extern "C" {
#include <mupdf/fitz.h>
}

namespace orvane::pdftext {
namespace {

// A grayscale image, one byte per pixel, rows without padding.
struct GrayImage {
  int width = 0;
  int height = 0;
  // width * height bytes; row y starts at y * width.
  std::vector<unsigned char> pixels;
};

// fz_try is setjmp: this function keeps no C++ object with a destructor
// alive across it (the image is filled after the try).
fz_pixmap* render_gray(fz_context* ctx, const char* path, int index, float scale, fz_rect* bounds) {
  fz_document* doc = nullptr;
  fz_page* page = nullptr;
  fz_pixmap* pixmap = nullptr;
  // Starting from null lets fz_always and fz_catch drop whatever was reached, and fz_var keeps
  // these values valid after the longjmp.
  fz_var(doc);
  fz_var(page);
  fz_var(pixmap);
  fz_try(ctx) {
    doc = fz_open_document(ctx, path);
    // Only the empty password is tried.
    if (fz_needs_password(ctx, doc)) fz_authenticate_password(ctx, doc, "");
    page = fz_load_page(ctx, doc, index);
    *bounds = fz_bound_page(ctx, page);
    // With scale 0 only bounds is filled and null is returned, which the caller uses as a
    // measuring pass.
    if (scale > 0) {
      pixmap = fz_new_pixmap_from_page(ctx, page, fz_scale(scale, scale), fz_device_gray(ctx), 0);
    }
  }
  // Runs whether or not the try threw; the pixmap does not need the page or document once made.
  fz_always(ctx) {
    fz_drop_page(ctx, page);
    fz_drop_document(ctx, doc);
  }
  fz_catch(ctx) {
    fz_drop_pixmap(ctx, pixmap);
    return nullptr;
  }
  return pixmap;
}

GrayImage copy_pixmap(fz_context* ctx, fz_pixmap* pixmap) {
  GrayImage image;
  image.width = fz_pixmap_width(ctx, pixmap);
  image.height = fz_pixmap_height(ctx, pixmap);
  // The stride may be wider than the width, so rows are copied one by one into the packed layout
  // that SetImage is given below.
  const int stride = static_cast<int>(fz_pixmap_stride(ctx, pixmap));
  const unsigned char* samples = fz_pixmap_samples(ctx, pixmap);
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    std::copy_n(samples + static_cast<std::ptrdiff_t>(y) * stride, image.width,
                image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * image.width);
  }
  return image;
}

// Orientation detection needs its own data (Debian's tesseract-ocr-osd);
// without it pages are read as they stand.
bool osd_installed(tesseract::TessBaseAPI& api) {
  // The folder that Init found the language data in.
  const char* dir = api.GetDatapath();
  if (dir == nullptr) return false;
  return std::filesystem::exists(std::filesystem::path(dir) / "osd.traineddata");
}

std::string trimmed(const char* text) {
  std::string s = text == nullptr ? "" : text;
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

OcrPage recognise_pdf_page(const OcrRequest& request) {
  OcrPage result;
  const MupdfContext owned = new_quiet_mupdf_context();
  fz_context* ctx = owned.get();
  if (ctx == nullptr) {
    result.error = "The page could not be prepared for recognition.";
    return result;
  }
  fz_register_document_handlers(ctx);

  // The page's size first, to choose a resolution that fits the pixel cap.
  fz_rect bounds{};
  // If the page cannot be loaded, bounds stays zero and the check below reports the page as
  // unreadable.
  if (fz_pixmap* none = render_gray(ctx, request.path, request.page - 1, 0, &bounds);
      none != nullptr) {
    fz_drop_pixmap(ctx, none);
  }
  // Points to inches, 72 per inch: an A4 page of 595 by 842 points is about 8.26 by 11.69 inches,
  // about 8.7 million pixels at 300 DPI.
  const double width_in = (bounds.x1 - bounds.x0) / 72.0;
  const double height_in = (bounds.y1 - bounds.y0) / 72.0;
  if (width_in <= 0 || height_in <= 0) {
    result.error = "Page " + std::to_string(request.page) + " could not be read.";
    return result;
  }
  int dpi = request.dpi;
  const double pixels = width_in * height_in * dpi * dpi;
  if (request.max_pixels > 0 && pixels > static_cast<double>(request.max_pixels)) {
    // The largest whole DPI that fits: a 40 by 40 inch page is 144 million pixels at 300 DPI, so a
    // cap of 36 million gives sqrt(36,000,000 / 1600) = 150 DPI.
    dpi = static_cast<int>(
        std::floor(std::sqrt(static_cast<double>(request.max_pixels) / (width_in * height_in))));
    // Under 72 DPI is less than one pixel per point, so the page is refused instead.
    if (dpi < 72) {
      result.error = "Page " + std::to_string(request.page) +
                     " is too large to recognise within the memory limit.";
      return result;
    }
    result.note = "Page " + std::to_string(request.page) + " is very large and was read at " +
                  std::to_string(dpi) + " DPI instead of " + std::to_string(request.dpi) + ".";
  }

  // MuPDF's unit is the point, so the scale is dpi / 72; bounds is filled again.
  fz_pixmap* pixmap =
      render_gray(ctx, request.path, request.page - 1, static_cast<float>(dpi) / 72.0F, &bounds);
  if (pixmap == nullptr) {
    result.error = "Page " + std::to_string(request.page) + " could not be rendered.";
    return result;
  }
  GrayImage image = copy_pixmap(ctx, pixmap);
  fz_drop_pixmap(ctx, pixmap);

  tesseract::TessBaseAPI api;
  // A null data path leaves the folder to Tesseract's own lookup; a language in the list whose
  // data cannot be loaded makes Init fail.
  if (api.Init(nullptr, request.languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
    result.error = "The text recognition data for " + request.languages + " could not be loaded.";
    return result;
  }
  // With the orientation data, automatic segmentation also detects the page's orientation and
  // script.
  api.SetPageSegMode(osd_installed(api) ? tesseract::PSM_AUTO_OSD : tesseract::PSM_AUTO);
  // One byte per pixel and width bytes per line, matching copy_pixmap's packed layout.
  api.SetImage(image.pixels.data(), image.width, image.height, 1, image.width);
  // Without it Tesseract guesses about 70 DPI and splits words apart.
  api.SetSourceResolution(dpi);

  if (api.Recognize(nullptr) != 0) {
    result.error = "Text recognition failed on page " + std::to_string(request.page) + ".";
    return result;
  }

  nlohmann::json words = nlohmann::json::array();
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (it) {
    do {
      const std::unique_ptr<char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
      // A continue inside do-while goes to the condition, so Next still advances past the skipped
      // word.
      if (!word || *word.get() == '\0') continue;
      int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      if (!it->BoundingBox(tesseract::RIL_WORD, &x0, &y0, &x1, &y1)) continue;
      words.push_back({x0, y0, x1, y1, std::string(word.get())});
    } while (it->Next(tesseract::RIL_WORD));
  }
  const std::unique_ptr<char[]> text(api.GetUTF8Text());
  result.ok = true;
  result.text = trimmed(text.get());
  // An empty page counts as fully confident, so a blank scan is not counted as low confidence.
  result.confidence = result.text.empty() ? 100 : std::clamp(api.MeanTextConf(), 0, 100);
  result.dpi = dpi;
  // Invalid UTF-8 from the recogniser becomes U+FFFD instead of making dump throw.
  result.words_json = words.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  api.End();
  return result;
}

}  // namespace orvane::pdftext
