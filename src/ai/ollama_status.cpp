#include "ai/ollama_status.h"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "ai/catalogue.h"
#include "ai/wire_formats.h"
#include "text/unicode.h"

namespace orvane::ai {
namespace {

using Json = nlohmann::json;

OllamaStatus unavailable(std::string endpoint, std::string error) {
  // The text may quote the server's body, which need not be UTF-8; the page
  // receives JSON, which must be.
  return {.available = false,
          .endpoint = std::move(endpoint),
          .models = {},
          .error = text::repair_utf8(error)};
}

std::string details_text(const Json& entry, const char* key) {
  const auto details = entry.find("details");
  if (details == entry.end() || !details->is_object()) return {};
  const auto value = details->find(key);
  return value != details->end() && value->is_string() ? value->get<std::string>() : std::string();
}

std::int64_t model_size(const Json& entry) {
  const auto size = entry.find("size");
  if (size == entry.end()) return 0;
  if (size->is_number_integer() && !size->is_number_unsigned()) return size->get<std::int64_t>();
  if (size->is_number_unsigned()) {
    const auto value = size->get<std::uint64_t>();
    return value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? static_cast<std::int64_t>(value)
               : 0;
  }
  return 0;  // fractional, text, ...
}

std::optional<OllamaModel> model_entry(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  // A "name" that is not usable is not replaced by "model".
  auto name = entry.find("name");
  if (name == entry.end()) name = entry.find("model");
  if (name == entry.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  return OllamaModel{.name = name->get<std::string>(),
                     .size = model_size(entry),
                     .parameter_size = details_text(entry, "parameter_size"),
                     .quantization_level = details_text(entry, "quantization_level")};
}

}  // namespace

OllamaStatus ollama_status_from_reply(std::string endpoint, const platform::HttpResponse& reply) {
  // The same reading as a service's reply: an error status, a body that is
  // not JSON or one nested too deeply is the error.
  auto parsed = read_json_reply(reply);
  if (!parsed) return unavailable(std::move(endpoint), std::move(parsed.error()));
  OllamaStatus status{
      .available = true, .endpoint = std::move(endpoint), .models = {}, .error = {}};
  if (!parsed->is_object()) return status;
  const auto models = parsed->find("models");
  if (models == parsed->end() || !models->is_array()) return status;
  for (const auto& entry : *models) {
    if (auto model = model_entry(entry)) status.models.push_back(std::move(*model));
  }
  return status;
}

OllamaStatus get_ollama_status(platform::HttpClient& http,
                               const platform::ServiceEndpoints& endpoints) {
  std::string endpoint = endpoints.base(kOllama).value_or("");
  platform::HttpRequest request;
  request.method = "GET";
  request.url = endpoint + std::string(kOllamaTagsPath);
  request.timeout = kOllamaStatusTimeout;
  auto reply = http.send(request);
  if (!reply) return unavailable(std::move(endpoint), reply.error());
  return ollama_status_from_reply(std::move(endpoint), *reply);
}

}  // namespace orvane::ai
