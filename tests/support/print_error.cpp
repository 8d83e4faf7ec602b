// How googletest prints an error in a failed expectation: its text, then its
// code and values when it has them.
#include <ostream>

#include "result.h"

namespace orvane {

void PrintTo(const Error& error, std::ostream* os) {
  *os << '"' << error.text() << '"';
  if (error.code.empty()) return;
  *os << " [" << error.code;
  for (const auto& [name, value] : error.params) *os << ' ' << name << '=' << value;
  *os << ']';
}

}  // namespace orvane
