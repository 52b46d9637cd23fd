// The SVG writer: one line of SVG text for a projection, with the root tag
// first (width, height, then viewBox) and the root end tag the only
// "</svg>", since the merge preview rewrites that frame. Values are written
// from the decoded projection: texts as they stand, numbers in their
// shortest form, all escaped.
#include <charconv>

#include "editors/vector/internal.h"
#include "value/quote.h"

namespace editors::vector {

namespace {

// Escapes one piece of text. Callers hand over raw text and escape it once, on its way into the
// output; escaping it earlier as well would turn an ampersand into a doubly escaped one.
std::string xml(const std::string& text) { return rt::xml_escaped(text); }

// The written text of a value: absent values give nullopt.
std::optional<std::string> valueText(const Json& v) {
  // Null is the one value that yields nullopt, so callers that have already ruled out null may
  // dereference the result, as matrix and paint do.
  if (v.is_null()) return std::nullopt;
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number()) return numberText(v);
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  // Lists and objects are written as their JSON text.
  return v.dump();
}

using Attributes = std::vector<std::pair<const char*, std::optional<std::string>>>;

// Appends each pair as a space, the name and the quoted, escaped value. A nullopt value drops the
// attribute, so SVG's own default applies, while an empty string is still written as an empty
// attribute.
void attrs(std::string& out, const Attributes& list) {
  for (const auto& [name, value] : list) {
    if (!value) continue;
    out += ' ';
    out += name;
    out += "=\"";
    out += xml(*value);
    out += '"';
  }
}

// Missing entries fall back to those of the identity matrix, so a transform holding only e = 10
// and f = 5 gives "matrix(1 0 0 1 10 5)".
std::string matrix(const Json& t) {
  auto entry = [&](const char* key, const char* fallback) {
    const Json& v = member(t, key);
    return v.is_null() ? std::string(fallback) : *valueText(v);
  };
  return "matrix(" + entry("a", "1") + " " + entry("b", "0") + " " + entry("c", "0") + " " + entry("d", "1") + " " +
         entry("e", "0") + " " + entry("f", "0") + ")";
}

// Takes the part after the last dot: "paints.sky" becomes "sky", and a reference without a dot is
// used whole. Gradients are written with their bare key as the id, so the two must keep matching.
std::string refName(const Json& paint) {
  std::string ref = textOf(member(paint, "$ref"));
  size_t dot = ref.rfind('.');
  return dot == std::string::npos ? ref : ref.substr(dot + 1);
}

std::string paint(const Json& p) {
  if (p.is_object() && p.contains("$ref")) return "url(#" + refName(p) + ")";
  // An absent paint is written out as "none" because SVG fills a shape in black when the fill
  // attribute is left off.
  if (p.is_null()) return "none";
  return *valueText(p);
}

// A missing list gives nullopt and so no attribute, whereas an empty list gives an empty one. With
// a space as separator, [4, 2] becomes "4 2".
std::optional<std::string> joined(const Json& list, const char* separator) {
  if (!list.is_array()) return std::nullopt;
  std::string out;
  for (const Json& v : list) {
    if (!out.empty()) out += separator;
    out += valueText(v).value_or("");
  }
  return out;
}

// Returns the named point or throws, with `what` completing the message, as in "The drawing's
// radial gradient has no centre point". The result is a reference into the drawing, not a copy.
const Json& required(const Json& object, const char* key, const char* what) {
  const Json& v = member(object, key);
  if (!v.is_object()) throw PaintError(std::string("The drawing's ") + what + " has no " + key + " point");
  return v;
}

// Writes one gradient element per entry of the projection's paints. Without a paints object
// nothing is written and the defs element stays empty.
void gradients(std::string& out, const Json& projection) {
  const Json& paints = member(projection, "paints");
  if (!paints.is_object()) return;
  for (const auto& [name, def] : paints.items()) {
    const bool radial = textOf(member(def, "kind")) == "radial";
    const char* element = radial ? "radialGradient" : "linearGradient";
    const Json& transform = member(def, "transform");
    Attributes list{{"id", name},
                    {"gradientUnits", textOf(member(def, "units")) == "user" ? "userSpaceOnUse" : "objectBoundingBox"},
                    {"spreadMethod", valueText(member(def, "spread"))},
                    {"gradientTransform", transform.is_object() ? std::optional(matrix(transform)) : std::nullopt}};
    if (radial) {
      const Json& centre = required(def, "centre", "radial gradient");
      const Json& focus = member(def, "focus");
      list.insert(list.end(), {{"cx", valueText(member(centre, "x"))},
                               {"cy", valueText(member(centre, "y"))},
                               {"r", valueText(member(def, "radius"))},
                               {"fx", focus.is_object() ? valueText(member(focus, "x")) : std::nullopt},
                               {"fy", focus.is_object() ? valueText(member(focus, "y")) : std::nullopt}});
    } else {
      const Json& from = required(def, "from", "linear gradient");
      const Json& to = required(def, "to", "linear gradient");
      list.insert(list.end(), {{"x1", valueText(member(from, "x"))},
                               {"y1", valueText(member(from, "y"))},
                               {"x2", valueText(member(to, "x"))},
                               {"y2", valueText(member(to, "y"))}});
    }
    out += '<';
    out += element;
    attrs(out, list);
    out += '>';
    const Json& ramp = member(def, "ramp");
    // The stops live in the projection's ramps and are found by the reference's last part. A ramp
    // that is not a reference gives no stops, but the gradient element is still written, so its id
    // exists for the shapes that use it.
    const Json& stops = ramp.is_object() && ramp.contains("$ref")
                            ? member(member(projection, "ramps"), refName(ramp).c_str())
                            : member(Json(), "none");
    if (stops.is_array())
      for (const Json& stop : stops) {
        out += "<stop";
        attrs(out, {{"offset", valueText(member(stop, "at"))},
                    {"stop-color", valueText(member(stop, "colour"))},
                    {"stop-opacity", valueText(member(stop, "opacity"))}});
        out += "/>";
      }
    out += "</";
    out += element;
    out += '>';
  }
}

// Joins the fonts in order of preference and maps the two short generic names to the CSS ones:
// ["Body", "sans"] becomes "Body, sans-serif". A text must have a font list, otherwise the whole
// export fails with a PaintError.
std::string fontFamily(const Json& font) {
  if (!font.is_array()) throw PaintError("A text of the drawing has no font list");
  std::string out;
  for (const Json& f : font) {
    std::string name = valueText(f).value_or("");
    if (name == "sans") name = "sans-serif";
    if (name == "mono") name = "monospace";
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

// Operation names with their SVG path letters. The row number also indexes kCounts, and pathData's
// search loop runs to a fixed 6, so a new operation has to change all three together.
const char* const kLetters[][2] = {{"move", "M"}, {"line", "L"}, {"cubic", "C"},
                                   {"quad", "Q"}, {"arc", "A"},  {"close", "Z"}};
// How many numbers each operation consumes, in the order of kLetters; closing a path takes none.
const int kCounts[] = {2, 2, 6, 4, 7, 0};

// The operations share one flat list of coordinates, and `at` walks through it across all of them.
// For move, line, close with [0, 0, 10, 5] the result is "M0 0 L10 5 Z".
std::string pathData(const Json& mark) {
  const Json& ops = member(mark, "ops");
  const Json& coords = member(mark, "coords");
  std::string out;
  size_t at = 0;
  if (!ops.is_array()) return out;
  for (const Json& op : ops) {
    const std::string name = textOf(op);
    int index = -1;
    for (int i = 0; i < 6; ++i)
      if (name == kLetters[i][0]) index = i;
    // An unknown operation cannot be skipped, since without its count the coordinates of the
    // following operations would be misaligned.
    if (index < 0) throw PaintError("Unknown graphic path operation: " + (op.is_string() ? name : op.dump()));
    if (!out.empty()) out += ' ';
    out += kLetters[index][1];
    for (int k = 0; k < kCounts[index]; ++k, ++at) {
      if (k) out += ' ';
      // Coordinates that run out are written as 0, which keeps the number count right for each
      // letter; surplus ones are ignored.
      out += coords.is_array() && at < coords.size() ? valueText(coords[at]).value_or("0") : "0";
    }
  }
  return out;
}

// Writes one top-level mark with everything nested in it. The stack holds pointers into the
// projection, which must stay unchanged meanwhile.
void shape(std::string& out, const Json& root, const Json& projection) {
  // Nested groups are written with an explicit stack of open elements.
  struct Step {
    const Json* mark;
    bool close;
  };
  std::vector<Step> stack{{&root, false}};
  while (!stack.empty()) {
    Step step = stack.back();
    stack.pop_back();
    // A closing step carries a null mark, so it has to be handled before the mark is dereferenced.
    if (step.close) {
      out += "</g>";
      continue;
    }
    const Json& mark = *step.mark;
    const std::string role = textOf(member(mark, "role"));
    const Json& transform = member(mark, "transform");
    Attributes list{{"transform", transform.is_object() ? std::optional(matrix(transform)) : std::nullopt},
                    {"opacity", valueText(member(mark, "opacity"))}};
    // Groups and images get only the transform and opacity; fill and stroke are written on each
    // drawn shape itself.
    if (role != "group" && role != "image") {
      const Json& style = vectorStyle(mark, projection);
      const Json& fill = member(style, "fill");
      const Json& stroke = member(style, "stroke");
      list.insert(list.end(), {{"fill", paint(member(fill, "paint"))},
                               {"stroke", paint(member(stroke, "paint"))},
                               {"stroke-width", valueText(member(stroke, "width"))},
                               {"stroke-opacity", valueText(member(stroke, "opacity"))},
                               {"stroke-dasharray", joined(member(stroke, "dash"), " ")},
                               {"stroke-linecap", valueText(member(stroke, "cap"))},
                               {"stroke-linejoin", valueText(member(stroke, "join"))},
                               {"stroke-miterlimit", valueText(member(stroke, "miter"))},
                               {"fill-rule", valueText(member(fill, "rule"))},
                               {"fill-opacity", valueText(member(fill, "opacity"))}});
    }
    // These keys have the same name in the model and in SVG, so they are copied across unchanged;
    // attrs later drops the absent ones.
    auto copy = [&](std::initializer_list<const char*> keys) {
      for (const char* key : keys) list.emplace_back(key, valueText(member(mark, key)));
    };
    if (role == "rect" || role == "image") copy({"x", "y", "width", "height"});
    if (role == "ellipse") copy({"cx", "cy", "rx", "ry"});
    if (role == "line") copy({"x1", "y1", "x2", "y2"});
    if (role == "text") copy({"x", "y"});
    if (role == "rect") {
      // The model has a single corner radius, which serves both axes.
      list.emplace_back("rx", valueText(member(mark, "radius")));
      list.emplace_back("ry", valueText(member(mark, "radius")));
    }
    if (role == "image") {
      list.emplace_back("href", valueText(member(mark, "source")));
      // Stretches the picture to exactly fill its box; SVG's default would keep the proportions
      // and leave margins.
      list.emplace_back("preserveAspectRatio", "none");
    }
    if (role == "polygon" || role == "polyline") {
      std::string points;
      const Json& ps = member(mark, "points");
      if (ps.is_array())
        for (const Json& p : ps) {
          if (!points.empty()) points += ' ';
          // Points come out as "0,0 10,5", with 0 for a missing coordinate.
          points += valueText(member(p, "x")).value_or("0") + "," + valueText(member(p, "y")).value_or("0");
        }
      list.emplace_back("points", points);
    }
    if (role == "path") list.emplace_back("d", pathData(mark));
    if (role == "text") {
      const std::string weight = textOf(member(mark, "weight"));
      list.insert(list.end(),
                  {{"font-size", valueText(member(mark, "size"))},
                   {"font-family", fontFamily(member(mark, "font"))},
                   {"text-anchor", valueText(member(mark, "anchor"))},
                   {"font-weight", weight == "regular"  ? std::optional<std::string>("normal")
                                   : weight == "medium" ? std::optional<std::string>("500")
                                                        : valueText(member(mark, "weight"))},
                   {"font-style", textOf(member(mark, "style")) == "italic" ? "italic" : "normal"},
                   {"direction", valueText(member(mark, "direction"))},
                   {"xml:space", "preserve"}});
      out += "<text";
      attrs(out, list);
      out += '>' + xml(textOf(member(mark, "content"))) + "</text>";
    } else if (role == "group") {
      out += "<g";
      attrs(out, list);
      out += '>';
      // The end tag goes on the stack before the children, so it is popped after all of them and
      // their descendants.
      stack.push_back({nullptr, true});
      const Json& children = member(mark, "children");
      if (children.is_array())
        for (size_t i = children.size(); i > 0; --i) stack.push_back({&children[i - 1], false});
    } else {
      // The role itself serves as the element name here, so roles such as rect, ellipse or path
      // must be spelled as SVG spells them.
      out += '<' + role;
      attrs(out, list);
      out += "/>";
    }
  }
}

}  // namespace

// Integers are written without a fraction and floating-point values always with one: 4 gives "4",
// 4.0 gives "4.0" and 1.5 stays "1.5".
std::string numberText(const Json& number) {
  if (number.is_number_integer()) return number.dump();
  const double v = number.get<double>();
  char text[400];
  // Fixed format avoids exponents, so 1e-7 becomes "0.0000001". Without a precision the shortest
  // digits that read back as the same double are used, and 400 characters hold even the largest
  // and smallest doubles.
  auto [end, error] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed);
  std::string out = error == std::errc() ? std::string(text, end) : number.dump();
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

// Builds the document in one string: root tag, title, gradients, then the marks in scene order. A
// PaintError from any step leaves this function, so the caller gets no partial text.
std::string vectorSvg(const Json& projection) {
  const Json& space = member(projection, "space");
  const std::string width = valueText(member(space, "width")).value_or("0");
  const std::string height = valueText(member(space, "height")).value_or("0");
  std::string out = "<svg";
  attrs(out, {{"xmlns", "http://www.w3.org/2000/svg"},
              {"width", width},
              {"height", height},
              {"viewBox", "0 0 " + width + " " + height}});
  out += '>';
  const Json& title = member(projection, "title");
  // Only an absent title becomes "Artwork"; an empty one stays empty.
  out += "<title>" + xml(title.is_null() ? std::string("Artwork") : valueText(title).value_or("")) + "</title>";
  out += "<defs>";
  gradients(out, projection);
  out += "</defs>";
  const Json& scene = member(projection, "scene");
  // An absent scene is a valid empty drawing, but a scene of another type is refused rather than
  // exported as blank.
  if (!scene.is_null() && !scene.is_array()) throw PaintError("The drawing's scene is not a list");
  if (scene.is_array())
    for (const Json& mark : scene) shape(out, mark, projection);
  out += "</svg>";
  return out;
}

}  // namespace editors::vector
