// Owning pointers for the GLib values the Linux platform code holds: GObjects,
// GErrors, hash tables, lists and g_malloc'd text. Each frees with the call
// GLib documents for its type, so no early return can leak one.
#pragma once

#include <gio/gio.h>
#include <glib-object.h>

#include <memory>
#include <string>

namespace orvane::platform::glib {

struct ObjectUnref {
  void operator()(gpointer object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

struct HashTableUnref {
  void operator()(GHashTable* table) const {
    if (table != nullptr) g_hash_table_unref(table);
  }
};
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;

// A GList whose elements are GObjects the list owns.
struct ObjectListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ObjectListPtr = std::unique_ptr<GList, ObjectListFree>;

struct Free {
  void operator()(gpointer memory) const { g_free(memory); }
};
using CharPtr = std::unique_ptr<char, Free>;

// Receives the GError of one GLib call (pass out() as its GError**) and
// frees it. message() is the error's own text without the D-Bus error name
// that GDBus puts in front of errors from another process.
class ErrorSlot {
 public:
  ErrorSlot() = default;
  ErrorSlot(const ErrorSlot&) = delete;
  ErrorSlot& operator=(const ErrorSlot&) = delete;
  ~ErrorSlot() {
    if (raw_ != nullptr) g_error_free(raw_);
  }

  GError** out() { return &raw_; }
  explicit operator bool() const { return raw_ != nullptr; }
  const GError* get() const { return raw_; }
  std::string message() const;

 private:
  GError* raw_ = nullptr;
};

inline std::string ErrorSlot::message() const {
  if (raw_ == nullptr) return {};
  if (g_dbus_error_is_remote_error(raw_)) g_dbus_error_strip_remote_error(raw_);
  return raw_->message;
}

}  // namespace orvane::platform::glib
