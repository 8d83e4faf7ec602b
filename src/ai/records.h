// The gateway's records for the page: the saved service choice, where a
// service's key is kept, and the local Ollama server's status. Plain values,
// each declaring its JSON form once (record.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "record.h"

namespace orvane::ai {

struct AiPreferences {
  std::string provider;
  std::string model;

  bool operator==(const AiPreferences&) const = default;

  static constexpr std::string_view record_name = "AiPreferences";
  static constexpr auto fields = std::tuple{field("provider", &AiPreferences::provider),
                                            field("model", &AiPreferences::model)};
};

struct ProviderKeyStatus {
  std::string provider;  // the normalised id
  bool stored = false;
  // "os_keychain", "legacy_file", "none", "local_runtime", or "unavailable"
  // when the credential store could not be read (error_code says why).
  std::string storage;
  std::string error_code;  // the store's error code when "unavailable", else empty

  bool operator==(const ProviderKeyStatus&) const = default;

  static constexpr std::string_view record_name = "ProviderKeyStatus";
  static constexpr auto fields = std::tuple{
      field("provider", &ProviderKeyStatus::provider), field("stored", &ProviderKeyStatus::stored),
      field("storage", &ProviderKeyStatus::storage,
            R"("os_keychain" | "legacy_file" | "none" | "local_runtime" | "unavailable" | string)"),
      field("error_code", &ProviderKeyStatus::error_code)};
};

struct OllamaModel {
  std::string name;
  std::int64_t size = 0;  // bytes, as the server reports them
  std::string parameter_size;
  std::string quantization_level;

  bool operator==(const OllamaModel&) const = default;

  static constexpr std::string_view record_name = "OllamaModel";
  static constexpr auto fields =
      std::tuple{field("name", &OllamaModel::name), field("size", &OllamaModel::size),
                 field("parameter_size", &OllamaModel::parameter_size),
                 field("quantization_level", &OllamaModel::quantization_level)};
};

struct OllamaStatus {
  bool available = false;
  std::string endpoint;
  std::vector<OllamaModel> models;
  std::string error;  // empty when the check succeeded

  bool operator==(const OllamaStatus&) const = default;

  static constexpr std::string_view record_name = "OllamaStatus";
  static constexpr auto fields = std::tuple{
      field("available", &OllamaStatus::available), field("endpoint", &OllamaStatus::endpoint),
      field("models", &OllamaStatus::models), field("error", &OllamaStatus::error)};
};

}  // namespace orvane::ai
