// The pixel studio's interface document. The studio is its only reader and
// reads just the buttons: each group's children in order, and of each its
// name, the intent of its first "activate" effect and that effect's payload
// value.
#include "editors/pixel/pixel.h"

#include "interface/json.h"

namespace editors::pixel {

namespace {

// One row of the tables below. The name, symbol, intent and value are pointers to string literals,
// so a row owns nothing and stays valid for the whole run.
struct Button {
  const char* name;
  const char* symbol;
  const char* intent;
  const char* value;
};

// The values are more than labels: the studio compares them with `tool_`, looks up the icon by
// them and hands the chosen one to "pixel-paint" as its tool. Renaming one here means changing
// those places too.
const Button kTools[] = {
    {"Pencil", "pencil", "tool", "pencil"},       {"Eraser", "eraser", "tool", "eraser"},
    {"Flood fill", "fill", "tool", "fill"},       {"Eyedropper", "eyedropper", "tool", "eyedropper"},
    {"Pan", "pan", "tool", "pan"},
};
// The values are the ones PixelStudio::action compares against; a value it does not know falls
// through there without effect.
const Button kActions[] = {
    {"Pixel grid", "grid", "action", "grid"},
    {"Zoom out", "zoom-out", "action", "zoom-out"},
    {"Zoom in", "zoom-in", "action", "zoom-in"},
    {"Fit canvas", "fit", "action", "fit"},
    {"Resize pixel canvas", "resize", "action", "resize"},
    {"Clear pixels", "clear", "action", "clear"},
};

// The array is taken by reference so that N is deduced from the table and a new row needs no
// count.
template <size_t N>
ui::Json group(const char* name, const Button (&buttons)[N]) {
  ui::Json children = ui::Json::array();
  for (const Button& b : buttons) {
    // The value sits one level down, under "payload", which is where toolbarNodes looks for it.
    ui::Json effect = {{"do", "emit"}, {"intent", b.intent}, {"payload", {{"value", b.value}}}};
    children.push_back({{"role", "button"},
                        {"name", b.name},
                        {"symbol", b.symbol},
                        {"style", {{"labelling", "symbol-only"}}},
                        {"on", {{"activate", ui::Json::array({effect})}}}});
  }
  return {{"role", "group"}, {"name", name}, {"children", children}};
}

std::string makeInterface() {
  ui::Json document = {
      {"target", "ui/target/wendlet/v0"},
      {"locale", {{"language", "en"}, {"direction", "ltr"}}},
      {"title", "Pixelart studio"},
      {"state", ui::Json::object()},
      {"messages", ui::Json::object()},
      {"scripts", ui::Json::object()},
      {"icons",
       {{"back", "\u2190"},
        {"save", "\u25A3"},
        {"lock", "\U0001F512"},
        {"unlock", "\U0001F513"},
        {"eye", "\u25C9"},
        {"eye-off", "\u2298"},
        {"trash", "\u2612"},
        {"plus", "+"}}},
      {"surface",
       {{"role", "surface"},
        {"name", "Pixelart studio controls"},
        {"children", ui::Json::array({group("Pixel tools", kTools), group("Canvas actions", kActions)})}}},
  };
  return document.dump();
}

// A missing key and a value that is not a string both give the empty string, so callers need no
// check of their own.
std::string textAt(const ui::Json& node, const char* key) {
  auto it = node.find(key);
  return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// The text is built on the first call and kept for the rest of the run, so the returned reference
// stays valid.
const std::string& pixelInterface() {
  static const std::string text = makeInterface();
  return text;
}

// Flattens the groups into one list. The built-in document gives 5 tools followed by 6 actions, 11
// nodes, the first being {"Pencil", "tool", "pencil"}. A document without a usable surface gives
// an empty list.
std::vector<ToolbarNode> toolbarNodes(const std::string& interfaceJson) {
  std::vector<ToolbarNode> nodes;
  // With exceptions switched off, malformed text gives a value that is not an object and ends in
  // the empty list below.
  ui::Json document = ui::Json::parse(interfaceJson, nullptr, false);
  if (!document.is_object()) return nodes;
  const ui::Json& surface = document["surface"];
  if (!surface.is_object() || !surface.contains("children") || !surface["children"].is_array()) return nodes;
  for (const ui::Json& group : surface["children"]) {
    if (!group.is_object() || !group.contains("children") || !group["children"].is_array()) continue;
    for (const ui::Json& node : group["children"]) {
      if (!node.is_object()) continue;
      // A button without a usable effect is still listed, with an empty intent and value.
      ToolbarNode made{textAt(node, "name"), "", ""};
      const ui::Json* on = node.contains("on") ? &node["on"] : nullptr;
      if (on && on->is_object() && on->contains("activate") && (*on)["activate"].is_array() &&
          !(*on)["activate"].empty()) {
        const ui::Json& effect = (*on)["activate"][0];
        if (effect.is_object()) {
          made.intent = textAt(effect, "intent");
          if (effect.contains("payload") && effect["payload"].is_object()) made.value = textAt(effect["payload"], "value");
        }
      }
      nodes.push_back(std::move(made));
    }
  }
  return nodes;
}

}  // namespace editors::pixel
