// The gateway's records for the page: the saved service choice, where a
// service's key is kept, and the local Ollama server's status. Plain values;
// to_json writes the keys in field order, and lists are always JSON arrays.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace orvane::ai {

struct AiPreferences {
  std::string provider;
  std::string model;

  bool operator==(const AiPreferences&) const = default;
};

struct ProviderKeyStatus {
  std::string provider;  // the normalised id
  bool stored = false;
  std::string storage;  // "os_keychain", "legacy_file", "none" or "local_runtime"

  bool operator==(const ProviderKeyStatus&) const = default;
};

struct OllamaModel {
  std::string name;
  std::int64_t size = 0;  // bytes, as the server reports them
  std::string parameter_size;
  std::string quantization_level;

  bool operator==(const OllamaModel&) const = default;
};

struct OllamaStatus {
  bool available = false;
  std::string endpoint;
  std::vector<OllamaModel> models;
  std::string error;  // empty when the check succeeded

  bool operator==(const OllamaStatus&) const = default;
};

nlohmann::ordered_json to_json(const AiPreferences& preferences);
nlohmann::ordered_json to_json(const ProviderKeyStatus& status);
nlohmann::ordered_json to_json(const OllamaModel& model);
nlohmann::ordered_json to_json(const OllamaStatus& status);

}  // namespace orvane::ai
