// A stand-in for the learner's browser: a private XDG data and config folder
// whose default handler for http and https links is a script that records
// the arguments it was started with. GLib reads the XDG folders once per
// process, so it is installed for the whole test program (a gtest global
// environment) and every child process (the CLI) inherits it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::test_support {

class RecordingBrowser {
 public:
  static std::filesystem::path folder();

  // The argument lists of the launches recorded so far, waiting up to 10 s
  // for `expected` of them; they are forgotten once returned. pids, when
  // given, receives the recording scripts' process ids.
  static std::vector<std::vector<std::string>> launches(std::size_t expected,
                                                        std::vector<std::string>* pids = nullptr);

  // While held, a started script keeps running (as a browser would) and
  // writes "finished-{pid}" in folder() only once released.
  static void hold();
  static void release();
  static bool finished(const std::string& pid);
};

}  // namespace orvane::test_support
