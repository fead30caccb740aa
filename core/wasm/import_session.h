#pragma once
// The session's import operation as the JavaScript session object offers it; defined with
// the import bindings, called by the vault session's binding.
#include <emscripten/val.h>

#include <memory>

namespace brevane::vault {
class VaultSession;
}

namespace brevane::wasm {

// importItems(parse, targets, skipKeys, onProgress?) → Promise of the ImportResult.
emscripten::val importItemsJs(std::shared_ptr<vault::VaultSession> session, emscripten::val parse,
                              emscripten::val targets, emscripten::val skipKeys,
                              emscripten::val onProgress);

}  // namespace brevane::wasm
