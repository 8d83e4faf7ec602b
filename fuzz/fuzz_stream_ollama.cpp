// The ollama stream reader fed arbitrary bytes in random splits (see stream_input.h).
#include "stream_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return orvane::fuzz::fuzz_stream(orvane::ai::WireFormat::kOllamaChat, data, size);
}
