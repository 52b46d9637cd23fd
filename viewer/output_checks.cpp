// The output checks: before the viewer accepts a rendered output, its
// drawable root is walked and what no view of the viewer can draw is
// refused with an UnsupportedOutput. Interface elements and graphic marks
// are checked against their fixed role lists at every depth of
// "children". Prose is not refused for its kinds: the prose reader draws a
// block or run of a kind it does not know as a placeholder, so a document
// with breaks, tabs, image runs or decorations previews; only a content
// root that is not a sequence of blocks is refused. Every walk runs on an
// explicit stack with a depth bound.
#include <array>
#include <string_view>

#include "viewer/limits.h"
#include "viewer/prose_document.h"

namespace velmar::viewer {

namespace {

constexpr std::array<std::string_view, 33> kInterfaceRoles = {
    "tabs",       "tab",        "tab-panel", "wrap",      "badge",        "surface",    "split",
    "group",      "stack",      "list",      "list-item", "table",        "table-row",  "table-header",
    "table-cell", "region",     "section",   "toolbar",   "navigation",   "panel",      "form",
    "figure",     "text",       "heading",   "label",     "button",       "icon",       "input",
    "text-input", "text-field", "search",    "disclosure", "separator"};

constexpr std::array<std::string_view, 9> kGraphicRoles = {"group", "rect", "line",  "polyline", "polygon",
                                                           "ellipse", "path", "text", "image"};

template <size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view role) {
  for (std::string_view r : list) {
    if (r == role) return true;
  }
  return false;
}

struct Pending {
  ProseNode node;
  int64_t depth;
  bool graphic;  // a graphic mark, else an interface element
};

void checkScene(const ProseNode& scene, int64_t depth, std::vector<Pending>& stack) {
  const std::vector<ProseNode> marks = scene.field("scene").items();
  for (size_t i = marks.size(); i-- > 0;) stack.push_back({marks[i], depth + 1, true});
}

void walk(std::vector<Pending> stack) {
  int64_t visited = 0;
  while (!stack.empty()) {
    Pending p = std::move(stack.back());
    stack.pop_back();
    if (p.depth > kWalkDepthLimit || ++visited > kWalkNodeLimit) throw UnsupportedOutput("Document nesting limit");
    const std::string role = p.node.field("role").text();
    if (p.graphic) {
      if (!listed(kGraphicRoles, role)) throw UnsupportedOutput("Graphic element: " + role);
    } else {
      if (!listed(kInterfaceRoles, role)) throw UnsupportedOutput("Interface element: " + role);
    }
    const std::vector<ProseNode> children = p.node.field("children").items();
    for (size_t i = children.size(); i-- > 0;) stack.push_back({children[i], p.depth + 1, p.graphic});
    if (!p.graphic && role == "figure") checkScene(p.node.field("source"), p.depth, stack);
  }
}

}  // namespace

void requireSupportedView(const ProseNode& tree) {
  const ProseNode surface = tree.field("surface");
  if (!surface.isNull()) return walk({{surface, 0, false}});
  const ProseNode scene = tree.field("scene");
  if (!scene.isNull()) {
    std::vector<Pending> stack;
    checkScene(tree, 0, stack);
    return walk(std::move(stack));
  }
  const ProseNode content = tree.field("content");
  if (!content.isNull()) {
    if (content.kind() != "seq") throw UnsupportedOutput("Document element: content");
    return;
  }
  throw UnsupportedOutput("No supported presentation root.");
}

}  // namespace velmar::viewer
