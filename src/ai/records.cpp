#include "ai/records.h"

namespace orvane::ai {

using Json = nlohmann::ordered_json;

Json to_json(const AiPreferences& preferences) {
  Json out = Json::object();
  out["provider"] = preferences.provider;
  out["model"] = preferences.model;
  return out;
}

Json to_json(const ProviderKeyStatus& status) {
  Json out = Json::object();
  out["provider"] = status.provider;
  out["stored"] = status.stored;
  out["storage"] = status.storage;
  return out;
}

Json to_json(const OllamaModel& model) {
  Json out = Json::object();
  out["name"] = model.name;
  out["size"] = model.size;
  out["parameter_size"] = model.parameter_size;
  out["quantization_level"] = model.quantization_level;
  return out;
}

Json to_json(const OllamaStatus& status) {
  Json out = Json::object();
  out["available"] = status.available;
  out["endpoint"] = status.endpoint;
  Json models = Json::array();
  for (const auto& model : status.models) models.push_back(to_json(model));
  out["models"] = std::move(models);
  out["error"] = status.error;
  return out;
}

}  // namespace orvane::ai
