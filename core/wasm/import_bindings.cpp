// JavaScript surface of the import: parsing files, the normalisation helpers, duplicate
// detection and the session's import run. Parses and results cross as plain JSON records.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "async/js_promise.h"
#include "binding_util.h"
#include "import/build_plain.h"
#include "import/csv.h"
#include "import/field_kind.h"
#include "import/import_json.h"
#include "import/import_pipeline.h"
#include "import/normalize.h"
#include "import/parse_import.h"
#include "import_session.h"
#include "js_call.h"
#include "vault/plain_item.h"

namespace brevane::wasm {
namespace {

using namespace brevane::import;

// Text stays text; an ArrayBuffer, a typed array or a DataView is read as raw bytes, so that
// a 1PUX archive read with File.arrayBuffer() needs no conversion.
ImportContent contentFromVal(const val& v) {
  // Text passes through unchanged as the string alternative of ImportContent.
  if (v.isString()) return v.as<std::string>();
  if (v.instanceof (val::global("ArrayBuffer"))) {
    // A Uint8Array view over the whole ArrayBuffer reads every one of its bytes.
    return fromUint8Array(val::global("Uint8Array").new_(v));
  }
  if (val::global("ArrayBuffer").call<bool>("isView", v)) {
    // The view covers exactly byteOffset and byteLength, so a DataView at offset 16 with length
    // 100 reads bytes 16 to 115 of its buffer and nothing else.
    return fromUint8Array(
        val::global("Uint8Array").new_(v["buffer"], v["byteOffset"], v["byteLength"]));
  }
  // Any other value becomes its toString() text; undefined or null become empty text and are not
  // called.
  return std::string(isAbsent(v) ? "" : v.call<std::string>("toString"));
}

// Key, kind and section are set only when they are strings; label and value are always filled
// through stringOr.
ImportField fieldFromVal(const val& v) {
  ImportField f;
  if (v["key"].isString()) f.key = v["key"].as<std::string>();
  f.label = stringOr(v["label"]);
  f.value = stringOr(v["value"]);
  if (v["kind"].isString()) f.kind = v["kind"].as<std::string>();
  if (v["section"].isString()) f.section = v["section"].as<std::string>();
  return f;
}

std::vector<std::string> textsFromVal(const val& v) {
  std::vector<std::string> out;
  if (isAbsent(v)) return out;
  // The list is read as array-like through its length, and each entry goes through stringOr; an
  // absent list gives an empty vector.
  const auto n = v["length"].as<std::size_t>();
  for (std::size_t i = 0; i < n; ++i) out.push_back(stringOr(v[i]));
  return out;
}

// Only strings pass here, unlike toIsoTimeJs, which also takes numbers.
std::optional<std::string> timeFromVal(const val& v) {
  if (v.isString()) return v.as<std::string>();
  return std::nullopt;
}

val parseImportJs(std::string source, val content) {
  // The parse result goes through JSON to become a plain JavaScript record.
  return guarded(
      [&] { return valFromJson(importParseToJson(parseImport(source, contentFromVal(content)))); });
}

val buildPlainFromImportJs(std::string category, std::string title, val fields, val tags,
                           bool favorite, val extraUrls, val createdAt, val modifiedAt) {
  return guarded([&] {
    PlainImportInput in;
    in.category = std::move(category);
    in.title = std::move(title);
    if (!isAbsent(fields)) {
      // Fields are read by index up to their length, each through fieldFromVal; an absent list
      // leaves no fields.
      const auto n = fields["length"].as<std::size_t>();
      for (std::size_t i = 0; i < n; ++i) in.fields.push_back(fieldFromVal(fields[i]));
    }
    in.tags = textsFromVal(tags);
    in.favorite = favorite;
    in.extraUrls = textsFromVal(extraUrls);
    in.createdAt = timeFromVal(createdAt);
    in.modifiedAt = timeFromVal(modifiedAt);
    // The built item crosses back as the plain-item JSON record.
    return valFromJson(vault::plainItemToJson(buildPlainFromImport(in)));
  });
}

val toIsoTimeJs(val value) {
  return guarded([&] {
    std::optional<std::string> iso;
    if (value.isString()) {
      // Strings and numbers go to the two toIsoTime overloads; any other type, or a failed
      // conversion, answers null.
      iso = toIsoTime(value.as<std::string>());
    } else if (value.isNumber()) {
      iso = toIsoTime(value.as<double>());
    }
    return iso ? val(*iso) : val::null();
  });
}

val parseCsvJs(std::string text) {
  return guarded([&] {
    CsvTable table = parseCsv(text);
    val headers = val::array();
    // Headers keep their order.
    for (const auto& h : table.headers) headers.call<void>("push", val(h));
    val records = val::array();
    for (const auto& record : table.records) {
      val r = val::object();
      // Each record becomes an object keyed by its entries; if a key repeats, the later set
      // replaces the earlier value.
      for (const auto& [key, cell] : record.entries()) r.set(key, cell);
      records.call<void>("push", r);
    }
    val out = val::object();
    out.set("headers", headers);
    out.set("records", records);
    return out;
  });
}

val refFromPlainJs(std::string id, val plain) {
  return guarded([&] {
    return valFromJson(
        existingRefToJson(refFromPlain(id, vault::plainItemFromJson(jsonFromVal(plain)))));
  });
}

// parsed: ImportItem records (as parseImport gave them); refs: ExistingItemRef records.
val detectDuplicatesJs(val parsed, val refs) {
  return guarded([&] {
    const std::vector<ImportItem> items = importItemListFromJson(jsonFromVal(parsed));
    std::vector<ExistingItemRef> existing;
    Json refList = jsonFromVal(refs);
    // A refs value that is not an array leaves the existing list empty, so the parsed items are
    // compared against nothing.
    if (refList.is_array()) {
      for (const auto& r : refList) existing.push_back(existingRefFromJson(r));
    }
    return valFromJson(duplicateMatchesToJson(detectDuplicates(items, existing)));
  });
}

// A JavaScript Set of keys arrives as its members; a list as itself.
Json skipKeysJson(const val& keys) {
  // An absent value gives an empty list; a Set is turned into an array first, and anything else is
  // passed on as it is.
  if (isAbsent(keys)) return Json::array();
  if (keys.instanceof (val::global("Set"))) {
    return jsonFromVal(val::global("Array").call<val>("from", keys));
  }
  return jsonFromVal(keys);
}

// All parameters are taken by value so the coroutine frame owns them across its suspensions.
async::Task<val> runImportItems(std::shared_ptr<vault::VaultSession> session, ImportParse parse,
                                ImportTargets targets, std::set<std::string> skipKeys,
                                val onProgress) {
  ProgressCallback progress;
  // Without a listener, progress stays an empty callback.
  if (!isAbsent(onProgress)) {
    // The lambda holds its own copy of the listener value for as long as the run keeps the
    // callback.
    progress = [onProgress](const ImportProgress& p) {
      // A failing progress listener must not end the upload.
      try {
        callJs(onProgress, "", valFromJson(importProgressToJson(p)));
      } catch (const JsCallError&) {
      }
    };
  }
  // The parse, targets and skip keys move into the pipeline, and the result is converted back
  // through JSON.
  ImportResult result = co_await importItems(session, std::move(parse), std::move(targets),
                                             std::move(skipKeys), std::move(progress));
  co_return valFromJson(importResultToJson(result));
}

async::Task<val> failedWith(std::exception_ptr failure) {
  // Rethrowing inside the coroutine turns the failure into the task's outcome; the co_return below
  // only makes this function a coroutine and is never reached.
  std::rethrow_exception(failure);
  co_return val::undefined();
}

}  // namespace

val importItemsJs(std::shared_ptr<vault::VaultSession> session, val parse, val targets,
                  val skipKeys, val onProgress) {
  // Reading the arguments can fail before the run starts; that still answers a rejected
  // promise, as every session operation does.
  try {
    // Every argument is converted here, synchronously, so a malformed parse, target list or skip
    // list throws into the catch below.
    auto run = runImportItems(session, importParseFromJson(jsonFromVal(parse)),
                              importTargetsFromJson(jsonFromVal(targets)),
                              skipKeysFromJson(skipKeysJson(skipKeys)), onProgress);
    return async::toPromise(std::move(run), jsErrorFrom);
  } catch (...) {
    // A conversion failure still reaches JavaScript through the same toPromise path as a run
    // failure.
    return async::toPromise(failedWith(std::current_exception()), jsErrorFrom);
  }
}

EMSCRIPTEN_BINDINGS(brevane_import) {
  using emscripten::function;
  function("parseImport", &parseImportJs);
  function("buildPlainFromImport", &buildPlainFromImportJs);
  // These helpers call straight through without guarded, while originHost is wrapped in it.
  function(
      "guessFieldKind", +[](std::string label) { return guessFieldKind(label); });
  function(
      "humanizeLabel", +[](std::string column) { return humanizeLabel(column); });
  function(
      "normalizeTotpSecret", +[](std::string value) { return normalizeTotpSecret(value); });
  function("toIsoTime", &toIsoTimeJs);
  function(
      "makeDedupeKey", +[](std::string title, std::string username, std::string host) {
        return makeDedupeKey(title, username, host);
      });
  function(
      "originHost", +[](std::string url) { return guarded([&] { return originHost(url); }); });
  function("parseCsv", &parseCsvJs);
  function("refFromPlain", &refFromPlainJs);
  function("detectDuplicates", &detectDuplicatesJs);
}

}  // namespace brevane::wasm
