// A MuPDF context of the helper's own: dropped with its owner, and quiet
// (MuPDF's warnings and errors would otherwise go to standard error, which
// carries nothing of use to the program that started the helper).
#pragma once

#include <memory>

extern "C" {
#include <mupdf/fitz.h>
}

namespace orvane::pdftext {

struct MupdfContextDeleter {
  void operator()(fz_context* ctx) const { fz_drop_context(ctx); }
};
using MupdfContext = std::unique_ptr<fz_context, MupdfContextDeleter>;

/** A new context with the default store, or null when MuPDF has no memory for one. */
inline MupdfContext new_quiet_mupdf_context() {
  MupdfContext owned(fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT));
  if (owned) {
    fz_set_warning_callback(
        owned.get(), [](void*, const char*) {}, nullptr);
    fz_set_error_callback(
        owned.get(), [](void*, const char*) {}, nullptr);
  }
  return owned;
}

}  // namespace orvane::pdftext
