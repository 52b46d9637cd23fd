// Messages of a document and the plural rules: fmtMessage chooses the form by
// the first numeric argument and fills the placeholders in one pass, left to
// right. Plural rules are these fixed ones, not CLDR's: "en" and every
// language but "ar" know only "one"; "ar" reads the count truncated toward
// zero.
#include <cctype>
#include <cmath>

#include "interface/json.h"
#include "interface/runtime.h"

namespace ui {
namespace {

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Integers are compared exactly and floats as doubles, so 1.0 counts as one and 1.5 does not.
bool equals(const Json& n, int64_t k) {
  return isInteger(n) ? integerOf(n) == k : floatOf(n) == static_cast<double>(k);
}

}  // namespace

// The exact tests for 0, 1 and 2 come first; after them only the last two digits count. In "ar",
// 103 leaves 3 and gives "few", 111 leaves 11 and gives "many", while 102 leaves 2 and gives
// "other".
std::string UiRuntime::pluralCategory(std::string_view language, const Json& n) {
  if (!n.is_number()) fail("Plural rules need a number");
  if (language != "ar") return equals(n, 1) ? "one" : "other";
  if (equals(n, 0)) return "zero";
  if (equals(n, 1)) return "one";
  if (equals(n, 2)) return "two";
  int64_t r;
  if (isInteger(n)) {
    r = integerOf(n);
  } else {
    const double d = floatOf(n);
    if (!std::isfinite(d)) fail("Plural rules need a finite number");
    // Reducing before the cast keeps the value within -99..99; a double such as 1e300 does not fit
    // an int64_t, and converting it directly would be undefined.
    const double t = std::fmod(std::trunc(d), 100.0);
    r = static_cast<int64_t>(t);
  }
  int64_t m = r % 100;
  // C++ remainders keep the sign of the dividend, so -3 becomes 97 here and falls under "many".
  if (m < 0) m += 100;
  if (m >= 3 && m <= 10) return "few";
  if (m >= 11) return "many";
  return "other";
}

std::string UiRuntime::fmtMessage(const Json& marker, const Scope& scope) const {
  if (!buildLog_) return messageText(marker, scope);
  std::string result;
  UiBuildLog* log = nullptr;
  {
    const LogPause pause(*this);
    log = pause.log;
    result = messageText(marker, scope);
  }
  // One entry holding the finished text stands for the whole message; readsUnchanged() checks it
  // by formatting the marker again. If messageText() fails, nothing is logged.
  log->entries.push_back({UiBuildLog::Kind::Message, marker, {}, scope, Json(result), 0});
  return result;
}

std::string UiRuntime::messageText(const Json& marker, const Scope& scope) const {
  if (!isMsg(marker)) fail("Not a message marker");
  const auto messages = document_->find("messages");
  if (messages == document_->end() || !messages->is_object()) fail("Interface document has no messages");
  const Json& id = marker["$msg"];
  const auto found = id.is_string() ? messages->find(id.get_ref<const std::string&>()) : messages->end();
  if (found == messages->end()) fail("Unknown message: " + plainText(id));
  const Json& message = *found;
  if (!message.is_object()) fail("Message is not a map: " + plainText(id));

  Json args = Json::object();
  if (marker.contains("with") && !marker["with"].is_null()) {
    const Json& with = marker["with"];
    if (!with.is_object()) fail("Message arguments are not a map: " + plainText(id));
    for (const auto& [name, value] : with.items()) args[name] = ev(value, scope);
  }

  const Json* templ = nullptr;
  static const Json none;
  const Json& plural = message.contains("plural") ? message["plural"] : none;
  if (plural.is_null()) {
    if (message.contains("text")) templ = &message["text"];
  } else {
    if (!plural.is_object()) fail("Plural forms are not a map: " + plainText(id));
    // The first number in the iteration order of args decides the form; without a number the count
    // stays 0.
    Json n = int64_t{0};
    for (const auto& [name, value] : args.items()) {
      if (value.is_number()) {
        n = value;
        break;
      }
    }
    std::string category;
    // A written "zero" form wins for a count of 0 in every language. Without one, "en" goes on to
    // "other" for 0.
    if (equals(n, 0) && plural.contains("zero")) {
      category = "zero";
    } else {
      const Json& locale = document_->contains("locale") ? (*document_)["locale"] : none;
      const std::string language = locale.is_object() && locale.contains("language") && locale["language"].is_string()
                                       ? locale["language"].get<std::string>()
                                       : std::string();
      category = pluralCategory(language, n);
    }
    if (plural.contains(category)) {
      templ = &plural[category];
    } else if (plural.contains("other")) {
      templ = &plural["other"];
    }
  }
  if (!templ || !templ->is_string()) fail("Message has no text for its form: " + plainText(id));

  const std::string& t = templ->get_ref<const std::string&>();
  std::string out;
  out.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '{') {
      size_t j = i + 1;
      while (j < t.size() && isWordChar(t[j])) ++j;
      // Only a non-empty run of word characters closed by "}" is a placeholder; "{}" and "{a b}"
      // are copied as they stand. In "Hi {name}!" i is 3 and j is 8, which cuts out "name". The
      // value goes straight to out, so braces inside it are not expanded again.
      if (j > i + 1 && j < t.size() && t[j] == '}') {
        const std::string name = t.substr(i + 1, j - i - 1);
        const auto found = args.find(name);
        // A placeholder without a matching argument prints "null" rather than failing.
        out += found == args.end() ? std::string("null") : display(*found);
        i = j;
        continue;
      }
    }
    out.push_back(t[i]);
  }
  return out;
}

}  // namespace ui
