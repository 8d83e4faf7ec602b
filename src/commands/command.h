// What a command is: its name, its arguments declared once as a struct, its
// body, and the context the body may use.
//
// A command's arguments are one plain struct whose static `fields` tuple
// names each member's JSON key; the member's C++ type is its argument type.
// The decoder fills the struct from the call's JSON and the body reads the
// members, so a body cannot read a key the command does not declare, or read
// it with another type: either would not compile.
//
//   struct DocumentIdArgs {
//     std::string document_id;
//     static constexpr auto fields = std::tuple{arg("documentId", &DocumentIdArgs::document_id)};
//   };
//   Result<Reply> delete_local_document(CommandContext&, const DocumentIdArgs&);
//   row<delete_local_document>("delete_local_document", "string")
//
// Commands keep no state between calls; the context carries what one call
// may use: the library folder and the clock, the platform services and the
// job runner, filled by every transport, and the call's push channel (events
// for the page, the page's cancel), set per call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/push_channel.h"
#include "record.h"
#include "result.h"

namespace orvane::platform {
class CredentialStore;
class FileDialogs;
class HttpClient;
class ReaderScope;
class ServiceEndpoints;
class UrlOpener;
}  // namespace orvane::platform

namespace orvane::jobs {
class JobRunner;
}  // namespace orvane::jobs

namespace orvane::commands {

using Json = nlohmann::ordered_json;

inline constexpr std::string_view kNotAvailable =
    "This command is not available in this build yet.";

// A command's result: JSON, or raw bytes (the bridge hands bytes to the page
// as an ArrayBuffer; JSON callers get an array of numbers).
struct Reply {
  Json json;
  std::optional<std::vector<std::uint8_t>> bytes;
  // Work the transport runs beside the command thread, answering the call
  // with its result when it ends (a streamed answer, which may take
  // minutes); the commands after this one run meanwhile. It owns all it
  // uses but the transport's services and channel, which outlive it.
  std::function<Result<Reply>()> later = {};

  static Reply of(Json value) { return Reply{std::move(value), std::nullopt}; }
  static Reply of_bytes(std::vector<std::uint8_t> data) { return Reply{Json(), std::move(data)}; }
  static Reply deferred(std::function<Result<Reply>()> work) {
    return Reply{Json(), std::nullopt, std::move(work)};
  }
  // The JSON form of the reply (bytes become an array of numbers 0..255).
  Json to_json() const;
};

// A reply with its deferred work run here, on the caller's thread: for the
// callers that run one command and wait for it (the CLI's `call`, tests).
Result<Reply> settle(Result<Reply> reply);

// What one call may use. The transport resolves the library folder once per
// call (bodies never read the environment) and fills every service it can;
// a body reaches a service through need(), so one the transport did not fill
// is an error text, never a null dereference.
struct CommandContext {
  // The learner's library folder, or the text saying why it is unknown.
  Result<std::filesystem::path> library_folder{std::unexpect, "Unable to resolve home directory"};
  // The time commands stamp on what they store, in milliseconds since
  // 1970-01-01 UTC: the system clock unless the transport (or a test) sets
  // another.
  std::function<std::int64_t()> now = {};
  platform::FileDialogs* dialogs = nullptr;
  platform::ReaderScope* reader_scope = nullptr;
  platform::CredentialStore* credentials = nullptr;
  platform::HttpClient* http = nullptr;
  const platform::ServiceEndpoints* endpoints = nullptr;
  platform::UrlOpener* url_opener = nullptr;
  // The program's background jobs (owned by the transport, outliving every
  // call); none where the transport runs no jobs.
  jobs::JobRunner* jobs = nullptr;
  // This call's push channel: events to the page and the page's cancel.
  // Set per call by the transport; empty for a call that has neither.
  platform::CallChannel call = {};
};

// What a transport hands one call: its services, with the library folder
// resolved from the environment now, and the system clock unless the
// services name a clock. The transports call this once per call; nothing
// else reads the environment for the folder.
CommandContext for_call(CommandContext services);

template <class Service>
Result<Service*> need(Service* service) {
  if (service == nullptr) return fail(std::string(kNotAvailable));
  return service;
}

// The body of most commands: run `work` on the library folder and answer
// its result as JSON (a record, a list of records, or a plain value).
template <class Work>
Result<Reply> with_library(const CommandContext& context, Work&& work) {
  if (!context.library_folder) return fail(context.library_folder.error());
  auto result = std::forward<Work>(work)(*context.library_folder);
  if (!result) return fail(std::move(result.error()));
  using Value = std::remove_cvref_t<decltype(*result)>;
  if constexpr (std::is_same_v<Value, Reply>) {
    return std::move(*result);
  } else if constexpr (requires { to_json(std::move(*result)); }) {
    return Reply::of(to_json(std::move(*result)));
  } else {
    return Reply::of(Json(std::move(*result)));
  }
}

// ---- argument types

enum class ArgType { kText, kOptionalText, kU64, kOptionalU64, kBoolean, kTextList };

// What each argument type means outside C++: the words of an argument error
// ("expected a text"), the page's TypeScript type, and whether the key may
// be left out.
struct ArgTypeInfo {
  std::string_view expected;
  std::string_view typescript;
  bool optional;
};

constexpr ArgTypeInfo describe(ArgType type) {
  switch (type) {
    case ArgType::kText:
      return {"a text", "string", false};
    case ArgType::kOptionalText:
      return {"a text or null", "string | null", true};
    case ArgType::kU64:
      return {"a whole number of 0 or more", "number", false};
    case ArgType::kOptionalU64:
      return {"a whole number of 0 or more, or null", "number | null", true};
    case ArgType::kBoolean:
      return {"true or false", "boolean", false};
    case ArgType::kTextList:
      return {"a list of texts", "string[]", false};
  }
  return {"another value", "never", false};
}

template <class T>
inline constexpr bool kAlwaysFalse = false;

template <class T>
consteval ArgType arg_type_of() {
  if constexpr (std::is_same_v<T, std::string>)
    return ArgType::kText;
  else if constexpr (std::is_same_v<T, std::optional<std::string>>)
    return ArgType::kOptionalText;
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return ArgType::kU64;
  else if constexpr (std::is_same_v<T, std::optional<std::uint64_t>>)
    return ArgType::kOptionalU64;
  else if constexpr (std::is_same_v<T, bool>)
    return ArgType::kBoolean;
  else if constexpr (std::is_same_v<T, std::vector<std::string>>)
    return ArgType::kTextList;
  else
    static_assert(kAlwaysFalse<T>, "not a command argument type");
}

// One declared argument: its JSON key and the member it fills.
template <class Args, class T>
struct ArgField {
  std::string_view key;
  T Args::*member;
  static constexpr ArgType type = arg_type_of<T>();
};

template <class Args, class T>
constexpr ArgField<Args, T> arg(std::string_view key, T Args::*member) {
  return {key, member};
}

// For commands that take no arguments (and ignore whatever they receive).
struct NoArgs {
  static constexpr auto fields = std::tuple{};
};

struct ArgSpec {
  std::string_view key;
  ArgType type;
};

// Decoding of one value; the error is empty (the caller words it with the key
// and the command name).
namespace detail {
Result<void> decode_value(const nlohmann::json* value, std::string& out);
Result<void> decode_value(const nlohmann::json* value, std::optional<std::string>& out);
Result<void> decode_value(const nlohmann::json* value, std::uint64_t& out);
Result<void> decode_value(const nlohmann::json* value, std::optional<std::uint64_t>& out);
Result<void> decode_value(const nlohmann::json* value, bool& out);
Result<void> decode_value(const nlohmann::json* value, std::vector<std::string>& out);
std::string argument_error(std::string_view command, const ArgSpec& declared, bool missing);
std::string not_an_object_error(std::string_view command);
}  // namespace detail

// Fills Args from a call's JSON object, in declaration order; the first bad
// argument ends decoding with an error naming the key and the command.
template <class Args>
Result<Args> decode_as(std::string_view command, const nlohmann::json& json) {
  if (!json.is_object()) return fail(detail::not_an_object_error(command));
  Args args{};
  std::optional<std::string> error;
  std::apply(
      [&]([[maybe_unused]] const auto&... field) {
        [[maybe_unused]] auto one = [&](const auto& f) {
          if (error) return;
          const auto found = json.find(f.key);
          const nlohmann::json* value = found == json.end() ? nullptr : &*found;
          if (!detail::decode_value(value, args.*(f.member))) {
            error = detail::argument_error(command, ArgSpec{f.key, f.type},
                                           value == nullptr || value->is_null());
          }
        };
        (one(field), ...);
      },
      Args::fields);
  if (error) return fail(std::move(*error));
  return args;
}

// ---- rows

struct Command {
  std::string_view name;
  std::vector<ArgSpec> args;
  // The result's TypeScript type for the page's command map ("R." names a
  // record type of frontend/src/records.ts).
  std::string_view result_type;
  // Decodes the arguments and runs the body.
  Result<Reply> (*run)(CommandContext&, std::string_view name, const nlohmann::json& args);
  // Decodes the arguments only.
  Result<void> (*check)(std::string_view name, const nlohmann::json& args);
};

namespace detail {
template <class F>
struct BodyTraits;
template <class A>
struct BodyTraits<Result<Reply> (*)(CommandContext&, const A&)> {
  using Args = A;
};
}  // namespace detail

// One table row for a body `Result<Reply> body(CommandContext&, const Args&)`.
template <auto Body>
Command row(std::string_view name, std::string_view result_type) {
  using Args = typename detail::BodyTraits<decltype(Body)>::Args;
  std::vector<ArgSpec> specs;
  std::apply(
      [&]([[maybe_unused]] const auto&... field) {
        (specs.push_back(ArgSpec{field.key, field.type}), ...);
      },
      Args::fields);
  return Command{
      name,
      std::move(specs),
      result_type,
      [](CommandContext& context, std::string_view command, const nlohmann::json& json) {
        auto args = decode_as<Args>(command, json);
        if (!args) return Result<Reply>(fail(std::move(args.error())));
        return Body(context, *args);
      },
      [](std::string_view command, const nlohmann::json& json) -> Result<void> {
        auto args = decode_as<Args>(command, json);
        if (!args) return fail(std::move(args.error()));
        return {};
      },
  };
}

}  // namespace orvane::commands
