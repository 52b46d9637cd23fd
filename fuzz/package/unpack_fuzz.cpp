// Fuzzes the package unpacker over arbitrary bytes. It either gives parts of
// the two shapes, each media digest matching its bytes, or fails with one of
// its two format errors; any other failure is a finding. Entries with distinct
// names pack again and unpack to the same parts.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "digest/digest.h"
#include "storage/package/package_parts.h"
#include "value/value.h"

namespace {

bool sameParts(const rt::Value& a, const rt::Value& b) {
  if (a.items().size() != b.items().size()) return false;
  for (size_t i = 0; i < a.items().size(); ++i) {
    const rt::ValueList& x = a.items()[i].items();
    const rt::ValueList& y = b.items()[i].items();
    if (x.size() != y.size()) return false;
    for (size_t j = 0; j < x.size(); ++j) {
      std::string_view left = x[j].text_view(), right = y[j].text_view();
      // Text that still starts with a byte order mark loses it on the next unpack.
      if (j == 1 && x.size() == 2 && left.starts_with("\xEF\xBB\xBF")) left.remove_prefix(3);
      if (left != right) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  rt::Value parts;
  try {
    parts = storage::unpackParts(input);
  } catch (const storage::FormatError& e) {
    std::string_view message = e.what();
    if (message != storage::kNotOfficeDocument && message != storage::kDocumentTooLarge) std::abort();
    return 0;
  }
  rt::Value repack = rt::Value::list();
  std::set<std::string> names;
  for (const rt::Value& part : parts.items()) {
    const rt::ValueList& items = part.items();
    if (items.size() == 4) {
      if (!items[1].text_view().empty()) std::abort();
      if (digest::sha256_hex(storage::hexBytes(items[2].text_view())) != items[3].text_view()) std::abort();
      repack.items().push_back(rt::Value::list({items[0], items[2], rt::Value::text("hex")}));
    } else if (items.size() == 2) {
      repack.items().push_back(part);
    } else {
      std::abort();
    }
    names.emplace(items[0].text_view());
  }
  if (names.size() != parts.items().size()) return 0;
  if (!sameParts(parts, storage::unpackParts(storage::packageParts(repack)))) std::abort();
  return 0;
}
