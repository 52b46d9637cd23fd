// The vector studio's controls: its built-in interface document (tool and
// action buttons, the appearance inspector) and icon table, the two toolbar
// rows, the inspector built through the surface builder with colour fields
// for the colour settings, the palette strip, the library menus and the
// compact toolbar of menus.
#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtGui/QActionEvent>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QWidgetAction>

#include "editors/vector/studio_internal.h"
#include "interface/interface.h"
#include "interface/surface.h"
#include "interface/toolbar.h"

namespace editors::vector {

namespace {

// One entry of a button row. The name serves as tooltip and menu label, the symbol is a key into
// kIcons, and the value is the payload sent to the studio as well as the tail of the button's
// object name.
struct Button {
  const char* name;
  const char* symbol;
  const char* value;
};

// The value is compared with studio_.tool() in row() to mark the current tool, so it has to be
// spelled as the studio spells it. The order here is the order on screen.
const Button kTools[] = {{"Select", "select", "select"},       {"Hand", "hand", "pan"},
                         {"Idea", "idea", "node"},             {"Rectangle", "rectangle", "rect"},
                         {"Ellipse", "ellipse", "ellipse"},    {"Decision", "decision", "diamond"},
                         {"Line", "line", "line"},             {"Arrow", "arrow", "arrow"},
                         {"Pen", "pen", "pen"},                {"Highlight", "highlight", "highlighter"},
                         {"Crop", "crop", "crop"},             {"Text", "text", "text"}};

// row() tests for the values "multi", "proportions" and "select-canvas" to show them as switched
// on, and for some symbols to place dividers or change a label. Renaming an entry here therefore
// means changing those tests too.
const Button kActions[] = {{"Select canvas", "select-canvas", "select-canvas"},
                           {"Canvas size", "canvas-size", "canvas-size"},
                           {"Lock proportions", "proportions", "proportions"},
                           {"Shape libraries", "libraries", "libraries"},
                           {"Appearance", "appearance", "appearance"},
                           {"Edit caption", "edit-caption", "caption"},
                           {"Multi-select", "multi-select", "multi"},
                           {"Add branch", "add-branch", "branch"},
                           {"Connect", "connect", "connect"},
                           {"Duplicate", "duplicate", "duplicate"},
                           {"Delete", "delete", "delete"},
                           {"To front", "to-front", "front"},
                           {"To back", "to-back", "back"},
                           {"Group", "group", "group"},
                           {"Ungroup", "ungroup", "ungroup"},
                           {"Import graphic", "import-graphic", "import"},
                           {"Background image", "background-image", "background"},
                           {"Meme layout", "meme-layout", "meme"},
                           {"Add image", "add-image", "image"},
                           {"Copy image", "copy-image", "copy"},
                           {"Paste image", "paste-image", "paste"},
                           {"Fit", "fit", "fit"},
                           {"Clear", "clear", "clear"}};

// Serves both the colour menus of the inspector and the palette strip. Values are matched as plain
// text against the current colour, so "#2463C5" would not be recognised as "#2463c5" and would be
// shown as a custom colour.
const std::pair<const char*, const char*> kColours[] = {
    {"none", "No colour"}, {"#263d35", "Ink"},    {"#000000", "Black"},     {"#ffffff", "White"},
    {"#8b9490", "Slate"},  {"#e5e7eb", "Silver"}, {"#365e50", "Forest"},    {"#7e9d74", "Sage"},
    {"#eef4e8", "Pale sage"}, {"#148c80", "Teal"}, {"#8bd3bd", "Mint"},     {"#2463c5", "Blue"},
    {"#6287b3", "Denim"},  {"#b7d9f4", "Sky"},    {"#7045a0", "Purple"},    {"#bba1d4", "Lilac"},
    {"#e54b4b", "Red"},    {"#c96750", "Coral"},  {"#f5b8bd", "Rose"},      {"#ed8f32", "Orange"},
    {"#cfad52", "Gold"},   {"#f8db63", "Yellow"}, {"#9a7052", "Brown"},     {"#f3e9d7", "Sand"}};

// Path data for a 24 by 24 box, drawn as outlines without fill. Names must be unique: the map
// built from this table keeps the first of two equal keys and drops the other.
const std::pair<const char*, const char*> kIcons[] = {
    {"select-canvas", "M4 4h16v16H4z M17 9h6v6h-6z M9 17h6v6H9z"},
    {"canvas-size", "M5 3v16h16 M3 5h16v16 M9 9h6v6 M9 15l6-6"},
    {"proportions", "M9 8V6a3 3 0 016 0v2 M7 8h10v11H7z M12 12v3"},
    {"select", "M5 3l14 10-7 1-3 7z"},
    {"hand", "M8 12V6a2 2 0 014 0v6-8a2 2 0 014 0v8-5a2 2 0 014 0v8q0 6-6 6h-2q-3 0-5-3l-4-6q-1-3 2-2l3 2"},
    {"idea", "M5 6h14v12H5z M8 10h8 M8 14h5"},
    {"rectangle", "M4 5h16v14H4z"},
    {"ellipse", "M21 12a9 7 0 11-18 0 9 7 0 0118 0"},
    {"decision", "M12 3l10 9-10 9-10-9z"},
    {"line", "M4 20L20 4"},
    {"arrow", "M4 20L20 4M8 4h12v12"},
    {"pen", "M4 20l1-5L17 3l4 4L9 19z M14 6l4 4"},
    {"highlight", "M5 15L16 4l5 5-11 11z M4 21h12 M7 13l5 5"},
    {"crop", "M6 2v16h16M2 6h16v16"},
    {"text", "M4 5h16M12 5v15M8 20h8"},
    {"appearance", "M4 7h16M4 17h16M8 4v6M16 14v6"},
    {"edit-caption", "M3 5h18M12 5v15M8 20h8M19 13v8M16 17h6"},
    {"multi-select", "M3 3h8v8H3zM13 13h8v8h-8z M15 5h6M18 2v6"},
    {"add-branch", "M4 4h6v6H4zM14 14h6v6h-6zM7 10v7h7M17 3v6M14 6h6"},
    {"connect", "M3 3h6v6H3zM15 15h6v6h-6zM9 6h9v9"},
    {"duplicate", "M8 8h13v13H8zM4 16H3V3h13v1"},
    {"delete", "M4 6h16M9 6V3h6v3M6 6l1 15h10l1-15M10 10v7M14 10v7"},
    {"to-front", "M8 3h13v13H8zM3 8v13h13"},
    {"to-back", "M3 8h13v13H3zM8 3h13v13"},
    {"group", "M3 3h18v18H3zM7 7h5v5H7zM12 12h5v5h-5z"},
    {"ungroup", "M2 6V2h4M18 2h4v4M22 18v4h-4M6 22H2v-4M6 6h5v5H6zM13 13h5v5h-5z"},
    {"import-graphic", "M3 7h7l2-3h9v16H3zM7 12h9M13 9l3 3-3 3"},
    {"background-image", "M3 3h18v18H3zM3 17l6-6 4 4 3-3 5 5M15 7h.01"},
    {"meme-layout", "M3 3h18v18H3zM6 7h12M6 17h12M9 12h6"},
    {"add-image", "M3 3h13v6M3 3v18h18V11M3 17l6-6 4 4M20 2v6M17 5h6"},
    {"export-svg", "M4 7V3h16v4M4 17v4h16v-4M8 9l-4 3 4 3M16 9l4 3-4 3M13 8l-2 8"},
    {"export-png", "M3 3h18v13M3 3v18h11M3 15l5-5 5 5M18 13v9M14 18l4 4 4-4"},
    {"copy-image", "M8 8h13v13H8zM4 16H3V3h13v1M8 18l4-4 3 3 3-3 3 3"},
    {"paste-image", "M8 4H4v17h16V4h-4M8 2h8v4H8zM6 17l4-4 3 3 3-3 2 2"},
    {"fit", "M3 9V3h6M15 3h6v6M21 15v6h-6M9 21H3v-6"},
    {"clear", "M3 14l9-11 9 8-9 11H9zM7 10l10 8M12 22h10"},
    {"libraries", "M4 4h6v6H4z M14 4h6v6h-6z M4 14h6v6H4z M17 14v6 M14 17h6"},
    // The library menus and their shapes.
    {"library-tree", "M9 3h6v5H9z M3 16h6v5H3z M15 16h6v5h-6z M12 8v4 M6 16v-4h12v4"},
    {"library-schema", "M3 4h8v5H3z M13 15h8v5h-8z M7 9v8h6 M3 6.5h8"},
    {"shape-person", "M12 7a2.5 2.5 0 100-5 2.5 2.5 0 000 5z M12 7v8 M6 10h12 M12 15l-4 7 M12 15l4 7"},
    {"shape-table", "M4 4h16v16H4z M4 9h16 M4 14h16"},
    {"shape-diamond", "M12 3l9 9-9 9-9-9z"},
    {"shape-circle", "M20 12a8 8 0 11-16 0 8 8 0 0116 0"},
    {"shape-square", "M5 5h14v14H5z"}};

// The activate list holds exactly one effect, and row() relies on that when it reads the intent
// and value from element 0. The tools row passes the intent "tool", the actions row "action".
Json buttonNode(const Button& b, const char* intent) {
  return {{"role", "button"},
          {"name", b.name},
          {"symbol", b.symbol},
          {"style", {{"labelling", "symbol-only"}, {"prominence", "quiet"}}},
          {"on", {{"activate", Json::array({{{"do", "emit"}, {"intent", intent}, {"payload", {{"value", b.value}}}}})}}}};
}

Json optionList(std::initializer_list<std::pair<const char*, const char*>> options) {
  Json out = Json::array();
  for (const auto& [value, label] : options) out.push_back({{"value", value}, {"label", label}});
  return out;
}

Json numberOptions(std::initializer_list<const char*> values) {
  Json out = Json::array();
  for (const char* v : values) out.push_back({{"value", v}, {"label", v}});
  return out;
}

Json colourOptions() {
  Json out = Json::array();
  for (const auto& [value, label] : kColours) out.push_back({{"value", value}, {"label", label}});
  return out;
}

// Ties one control to the state by name. With when "show-text" and key "size", the control is
// present while state.show-text is true, reads state.size, and on change emits the intent
// "property" with the key "size" and the new state.size. The key must also be declared in
// buildInterface(), which gives it its initial value.
Json setting(const char* id, const char* role, const char* name, const char* when, const char* key, Json options) {
  Json node = {{"id", id},
               {"role", role},
               {"name", name},
               {"when", {{"$ref", std::string("state.") + when}}},
               {"value", {{"$ref", std::string("state.") + key}}},
               {"options", std::move(options)},
               {"on",
                {{"change", Json::array({{{"do", "emit"},
                                          {"intent", "property"},
                                          {"payload", {{"key", key}, {"value", {{"$ref", std::string("state.") + key}}}}}}})}}}};
  if (std::string(role) == "combobox") node["size"] = {{"inline", "fill"}};
  return node;
}

// Assembles the document that the rows, the inspector and the compact menus are all made from. The
// keys in the state, the "when" switches and the settings are joined by spelling alone, so a new
// setting needs its key in the state here as well.
Json buildInterface() {
  Json state = Json::object();
  // The switches start false; fillInspector() sets all six from the studio's appearance groups
  // before it tests them.
  for (const char* key : {"show-ink", "show-text", "show-line", "show-fill", "show-connector", "show-border"})
    state[key] = {{"initial", false}};
  // Numbers are kept as text, such as "22", because the option values they are matched with are
  // text too.
  const std::pair<const char*, const char*> texts[] = {
      {"border", "none"},  {"route", "curved"},  {"heads", "none"},       {"style", "upright"}, {"direction", "ltr"},
      {"font", "sans"},    {"size", "22"},       {"weight", "regular"},   {"anchor", "start"},  {"stroke", "#365e50"},
      {"fill", "#eef4e8"}, {"width", "2"},       {"outline", "none"},     {"outline-width", "1"}};
  for (const auto& [key, initial] : texts) state[key] = {{"initial", initial}};
  Json tools = Json::array(), actions = Json::array();
  for (const Button& b : kTools) tools.push_back(buttonNode(b, "tool"));
  for (const Button& b : kActions) actions.push_back(buttonNode(b, "action"));
  // The order of this list is the order in the panel and in the sheet. The stroke, fill and
  // outline entries are not built by the surface builder: fillInspector() takes their names and
  // options and makes its own colour fields.
  Json inspector = Json::array({
      setting("property-border", "select", "Canvas border", "show-border", "border",
              optionList({{"none", "None"}, {"solid", "Solid"}, {"double", "Double line"}})),
      setting("property-route", "select", "Connector", "show-connector", "route",
              optionList({{"straight", "Straight"}, {"curved", "Curved"}, {"elbow", "Elbow"}})),
      setting("property-heads", "select", "Arrowheads", "show-connector", "heads",
              optionList({{"none", "None"}, {"end", "End"}, {"start", "Start"}, {"both", "Both ends"}})),
      setting("property-font", "combobox", "Font", "show-text", "font",
              optionList({{"sans", "Sans"}, {"serif", "Serif"}, {"mono", "Monospace"}, {"Impact", "Impact"}})),
      setting("property-size", "combobox", "Text size", "show-text", "size",
              numberOptions({"14", "18", "22", "28", "36", "48", "64", "80", "110"})),
      setting("property-weight", "select", "Weight", "show-text", "weight",
              optionList({{"regular", "Regular"}, {"bold", "Bold"}})),
      setting("property-anchor", "select", "Alignment", "show-text", "anchor",
              optionList({{"start", "Left"}, {"middle", "Centre"}, {"end", "Right"}})),
      setting("property-stroke", "combobox", "Ink / text", "show-ink", "stroke", colourOptions()),
      setting("property-fill", "combobox", "Fill", "show-fill", "fill", colourOptions()),
      setting("property-width", "combobox", "Stroke width", "show-line", "width",
              numberOptions({"1", "2", "3", "5", "8", "12"})),
      setting("property-outline", "combobox", "Text outline", "show-text", "outline", colourOptions()),
      setting("property-outline-width", "combobox", "Outline width", "show-text", "outline-width",
              numberOptions({"1", "2", "3", "5"})),
      setting("property-style", "select", "Text style", "show-text", "style",
              optionList({{"upright", "Upright"}, {"italic", "Italic"}})),
      setting("property-direction", "select", "Text direction", "show-text", "direction",
              optionList({{"ltr", "Left to right"}, {"rtl", "Right to left"}})),
  });
  Json layout = {{"axis", "inline"}, {"gap", "tight"}};
  // The three groups under the surface are found by position, not by id: row() and fillCompact()
  // read children 0 and 1 for tools and actions, and fillInspector() reads child 2. A group
  // inserted before them would shift all of these.
  return {{"target", "ui/target/wendlet/v0"},
          {"locale", {{"language", "en"}, {"direction", "ltr"}}},
          {"title", "Vector studio"},
          {"state", state},
          {"messages", Json::object()},
          {"surface",
           {{"role", "surface"},
            {"name", "Vector studio controls"},
            {"children",
             Json::array({{{"role", "group"}, {"id", "tools"}, {"overflow", "visible"}, {"layout", layout}, {"children", tools}},
                          {{"role", "group"}, {"id", "actions"}, {"overflow", "visible"}, {"layout", layout}, {"children", actions}},
                          {{"role", "wrap"},
                           {"id", "inspector"},
                           {"overflow", "visible"},
                           {"layout", {{"axis", "inline"}, {"gap", "normal"}}},
                           {"children", inspector}}})}}},
          {"scripts", Json::object()},
          {"icons",
           {{"back", "←"}, {"save", "▣"}, {"lock", "🔒"}, {"unlock", "🔓"}, {"eye", "◉"}, {"eye-off", "⊘"},
            {"trash", "☒"}, {"plus", "+"}}}};
}

const QColor kActive = QColor::fromRgba(0xFFD7E5CF);

}  // namespace

// Built on the first call and shared by all studios for the rest of the program. Callers that need
// a change, such as fillInspector() with its sheet ids, work on a copy.
const Json& vectorInterface() {
  static const Json document = buildInterface();
  return document;
}

const std::map<std::string, std::string>& vectorIcons() {
  static const std::map<std::string, std::string> icons(std::begin(kIcons), std::end(kIcons));
  return icons;
}

// Draws the path at 48 pixels and declares a pixel ratio of 2, which gives a sharp 24 unit icon.
// An unknown name yields an empty path and so a blank icon, not an error. Round caps matter for
// more than looks: the tiny "h.01" stroke in the background-image icon shows as a dot because of
// them.
QIcon vectorIcon(const std::string& name, bool caps) {
  auto found = vectorIcons().find(name);
  const std::string d = found == vectorIcons().end() ? "" : found->second;
  const std::string svg = std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" "
                                      "stroke=\"#365e50\" stroke-width=\"1.7\"") +
                          (caps ? " stroke-linecap=\"round\" stroke-linejoin=\"round\"" : "") + "><path d=\"" + d +
                          "\"/></svg>";
  QSvgRenderer renderer(QByteArray::fromStdString(svg));
  QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image is turned into a pixmap, since an image
    // should not be read while a painter is still active on it.
    QPainter p(&image);
    renderer.render(&p);
  }
  image.setDevicePixelRatio(2);
  return QIcon(QPixmap::fromImage(image));
}

// Accepts the seven character form "#rrggbb" and nothing else. "#fff", "red" and "none" fail the
// length or the first character, "#12345g" fails the validity test, and all of them come back
// transparent.
QColor paletteColour(const std::string& colour) {
  if (colour.size() == 7 && colour[0] == '#') {
    QColor c(QString::fromStdString(colour));
    if (c.isValid()) return c;
  }
  return Qt::transparent;
}

// The image has twice the requested size and the painter is scaled by 2, so the coordinates below
// are in icon units. For size 20 the image is 40 pixels wide.
QIcon swatchIcon(const std::string& colour, int size) {
  QImage image(size * 2, size * 2, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    // The half unit inset keeps the one unit border wholly inside the image: for size 20 the box
    // runs from 0.5 to 19.5.
    QRectF box(0.5, 0.5, size - 1, size - 1);
    p.setPen(QPen(QColor::fromRgba(0xFFBAC6B5), 1));
    p.setBrush(colour == "none" ? QColor(Qt::white) : paletteColour(colour));
    p.drawRoundedRect(box, 6, 6);
    // "none" is a choice of its own and must not look like white or like an empty box, so a struck
    // circle is laid over the white field.
    if (colour == "none") {
      QPen blocked(QColor::fromRgba(0xFFB75454), 1.6);
      p.setPen(blocked);
      p.setBrush(Qt::NoBrush);
      QRectF inner = box.adjusted(2, 2, -2, -2);
      p.drawEllipse(inner);
      p.drawLine(inner.topRight(), inner.bottomLeft());
    }
  }
  image.setDevicePixelRatio(2);
  return QIcon(QPixmap::fromImage(image));
}

namespace {

// The rows keep the studio's light strip in both themes, like the page, so
// that the ink of their icons shows. A scroll area fills its content with
// the content's own colours, so each new content is given the strip too.
void keepLight(QWidget* strip) {
  // Without this flag Qt would not paint the Window colour set below, and the parent's background
  // would show through.
  strip->setAutoFillBackground(true);
  QPalette light = strip->palette();
  light.setColor(QPalette::Window, QColor::fromRgba(0xFFF9FAF6));
  strip->setPalette(light);
}

}  // namespace

// Makes the lasting frame: the banner, the scroll areas, the side panel and the compact bar. Their
// contents are left empty here and are filled, and later replaced, by sync(). As a child object of
// the studio, the controls are deleted with it.
StudioControls::StudioControls(VectorStudio& studio) : QObject(&studio), studio_(studio) {
  // The banner and the areas below are made without a parent; whatever layout they are placed in
  // gives them one.
  banner = new QWidget;
  auto* b = new QHBoxLayout(banner);
  b->setContentsMargins(16, 8, 16, 4);
  auto* label = new QLabel("S T U D I O  /  0 1");
  QFont small = label->font();
  small.setPointSizeF(small.pointSizeF() * 0.75);
  small.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
  label->setFont(small);
  auto* line = new QLabel("Draw a little. Think a little bigger.");
  QFont serif("VelmarSerif");
  serif.setFamilies({"VelmarSerif", "Noto Serif", "serif"});
  serif.setPointSizeF(line->font().pointSizeF() * 1.35);
  line->setFont(serif);
  b->addWidget(label);
  b->addSpacing(12);
  b->addWidget(line, 1);
  // The tools, actions and palette areas are stored as plain widgets, and sync() casts them back
  // to QScrollArea without a check, so whatever is made here has to remain a scroll area.
  auto scrolling = [](QWidget* content) {
    auto* area = new ui::ScrollingRow(52);
    area->setWidget(content);
    return area;
  };
  tools = scrolling(new QWidget);
  tools->setObjectName("vector-tools");
  actions = scrolling(new QWidget);
  actions->setObjectName("vector-actions");
  palette = scrolling(new QWidget);
  palette->setObjectName("vector-palette");
  side = new QScrollArea;
  side->setObjectName("vector-side");
  side->setFixedWidth(230);
  // The panel is resized with the area, which together with the hidden horizontal bar makes the
  // controls fit the fixed width.
  static_cast<QScrollArea*>(side)->setWidgetResizable(true);
  static_cast<QScrollArea*>(side)->setFrameShape(QFrame::NoFrame);
  // The panel scrolls down only; its controls take the width it has.
  static_cast<QScrollArea*>(side)->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  compactBar = new ui::BottomToolbar;
  compactBar->setObjectName("vector-compact-bar");
  compactRow = new QWidget;
  new QHBoxLayout(compactRow);
  // A widget can have one layout. The bar may already bring its own, and a second one would be
  // refused by Qt, so one is made just when it is absent.
  if (!compactBar->layout()) new QHBoxLayout(compactBar);
  compactBar->layout()->setContentsMargins(0, 0, 0, 0);
  compactBar->layout()->addWidget(compactRow);
  // The viewport covers the inside of a scroll area and paints its own background, so it is given
  // the light colour as well. compactRow is no scroll area, and the cast skips it.
  for (QWidget* strip : {tools, actions, palette, compactRow}) {
    keepLight(strip);
    if (auto* area = qobject_cast<QScrollArea*>(strip)) keepLight(area->viewport());
  }
}

// Joins the state that the controls show into one string, which sync() compares with the last one.
// With the tool "pen", all five flags at 0, the colour target "stroke" and the marks a and b
// selected, it starts "pen|00000|stroke|a,b,". Anything new that the controls display has to be
// added here, or a change to it will not cause a rebuild.
std::string StudioControls::signature(bool withOptions) const {
  std::string s = studio_.tool() + "|" + std::to_string(studio_.canvasSelected()) +
                  std::to_string(studio_.multiSelect()) + std::to_string(studio_.lockProportions()) +
                  std::to_string(studio_.busy()) + std::to_string(studio_.compact()) + "|" + studio_.colourTarget() + "|";
  // The different end marks keep the lists apart: an id moving from one list to the other still
  // changes the string.
  for (const std::string& id : studio_.selected()) s += id + ",";
  for (const std::string& id : studio_.enabledLibraries()) s += id + ";";
  // Left out on request, so that sync() can tell a change of setting values from a change of
  // anything else.
  if (withOptions)
    for (const auto& [key, value] : studio_.options()) s += key + "=" + value + "&";
  s += vector::textOf(vector::member(studio_.projection(), "diagnostic"));
  // The appearance of the selected marks and the tool controls come from the model.
  for (const std::string& c : studio_.appearanceControls()) s += c + "+";
  return s;
}

namespace {

// Empties the layout but keeps the layout itself for refilling. Spacers have neither widget nor
// inner layout and are simply deleted.
void clear(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    // Deferred, because a rebuild can be started by a signal from one of these very widgets, which
    // must outlive its own handler.
    if (QWidget* w = item->widget()) w->deleteLater();
    // Deleting a nested layout does not delete the widgets it arranges, so it is emptied the same
    // way first.
    if (QLayout* inner = item->layout()) clear(inner);
    delete item;
  }
}

// Shared by the rows, the palette and the sheet button. The checked state tells assistive
// technology what the green background tells the eye, so both are set from the same flag.
QToolButton* iconButton(const QIcon& icon, const QString& tip, bool active) {
  auto* button = new QToolButton;
  button->setIcon(icon);
  button->setIconSize(QSize(24, 24));
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  button->setAutoRaise(true);
  button->setFixedSize(40, 40);
  button->setCheckable(true);
  button->setChecked(active);
  if (active) button->setStyleSheet("QToolButton { background: #d7e5cf; border-radius: 9px; border: none; }");
  else button->setStyleSheet("QToolButton { border-radius: 9px; border: none; }");
  return button;
}

}  // namespace

// Tells sync() whether a rebuild would pull a text field from under the user. With no focus at
// all, both casts give null and the answer is false.
bool StudioControls::typingInSetting() const {
  QWidget* focused = QApplication::focusWidget();
  if (!qobject_cast<QLineEdit*>(focused) && !qobject_cast<QPlainTextEdit*>(focused)) return false;
  // The sheet menu is listed besides the compact bar although its button sits in that bar: a menu
  // is a window of its own, and isAncestorOf() does not look beyond a window. It is null until
  // fillCompact() has made it.
  for (QWidget* holder : {side, compactBar, static_cast<QWidget*>(sheetMenu_)})
    if (holder && holder->isAncestorOf(focused)) return true;
  return false;
}

// Brings all controls in line with the studio by building their contents anew. Without force it
// returns early when the signature is unchanged, so it is cheap to call after any change.
void StudioControls::sync(bool force) {
  const std::string now = signature();
  if (!force && now == shown_) return;
  // Each key typed into a text setting writes its state; rebuilt, the field
  // would lose the focus and commit the first key alone. It is applied on
  // Enter or when the focus leaves, and the panel follows then.
  const std::string frame = signature(false);
  // shown_ is left as it was on this path. The next call after the focus has gone therefore still
  // finds a difference and does the rebuild that was put off here.
  if (!force && frame == shownFrame_ && typingInSetting()) return;
  shown_ = now;
  shownFrame_ = frame;
  retire();
  // A new token for this build, handed to the surface builder in fillInspector(). It has to be in
  // place before any inspector is filled.
  built_ = std::make_shared<bool>(true);
  // Rows.
  for (int index : {0, 1}) {
    auto* area = static_cast<QScrollArea*>(index == 0 ? tools : actions);
    // setWidget() would delete the previous content at once, perhaps while one of its buttons is
    // still handling the click that led here. Taking it out first makes this code its owner, and
    // the deletion can wait for the event loop.
    QWidget* old = area->takeWidget();
    if (old) old->deleteLater();
    area->setWidget(row(index));
    // The new content needs its own light background; the colour given to the area in the
    // constructor is not enough.
    keepLight(area->widget());
  }
  // Inspector.
  auto* panel = new QWidget;
  auto* column = new QVBoxLayout(panel);
  // Narrow side insets leave the colour buttons their width beside the bar.
  column->setContentsMargins(8, 12, 8, 12);
  column->setSpacing(0);
  auto* heading = new QLabel("Make it yours");
  QFont serif("VelmarSerif");
  serif.setFamilies({"VelmarSerif", "Noto Serif", "serif"});
  serif.setPointSizeF(heading->font().pointSizeF() * 1.3);
  heading->setFont(serif);
  column->addWidget(heading);
  // hint and inspector are made new in every rebuild, so these members point into the current
  // panel and a pointer copied from them goes stale at the next one.
  hint = new QLabel(QString::fromStdString(studio_.appearanceHint()));
  hint->setObjectName("vector-hint");
  hint->setWordWrap(true);
  QFont small = hint->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  hint->setFont(small);
  column->addWidget(hint);
  column->addSpacing(12);
  inspector = new QWidget;
  inspector->setObjectName("vector-inspector");
  auto* settings = new QVBoxLayout(inspector);
  settings->setContentsMargins(0, 0, 0, 0);
  settings->setSpacing(0);
  // False builds the settings with their plain ids for the side panel; fillSheet() builds a second
  // set for the compact bar.
  fillInspector(settings, false);
  column->addWidget(inspector);
  column->addStretch(1);
  auto* area = static_cast<QScrollArea*>(side);
  // Taken out and deleted later for the same reason as the rows: a colour menu in the old panel
  // may be what caused this call.
  if (QWidget* old = area->takeWidget()) old->deleteLater();
  area->setWidget(panel);
  auto* strip = new QWidget;
  fillPalette(new QHBoxLayout(strip));
  auto* paletteArea = static_cast<QScrollArea*>(palette);
  if (QWidget* old = paletteArea->takeWidget()) old->deleteLater();
  paletteArea->setWidget(strip);
  keepLight(strip);
  // The appearance button and its menu outlive the rebuild. Left in the layout, the button would
  // be deleted by clear(), and an open sheet would close after each setting changed in it.
  // fillCompact() puts it back at the end of the row.
  if (sheetButton_) compactRow->layout()->removeWidget(sheetButton_);
  clear(compactRow->layout());
  fillCompact(static_cast<QHBoxLayout*>(compactRow->layout()));
}

// Makes the menu for one shape library, used by both the tools row and the compact bar. A library
// carries an id, a title and a list of shapes, each an array of at least an id and a label.
// Picking a shape makes its id the studio's current tool.
QWidget* StudioControls::libraryMenu(const Json& library) {
  const std::string id = textOf(member(library, "id"));
  const QString title = QString::fromStdString(textOf(member(library, "title")) + " shapes");
  std::weak_ptr<bool> alive = studio_.alive_;
  VectorStudio* studio = &studio_;
  auto* menu = new ui::ToolbarMenu(
      title, !studio_.busy(),
      [studio, alive](const QVariant& value) {
        // The studio may be gone when the choice arrives; the weak token then has expired and the
        // raw pointer is not touched.
        if (!alive.lock()) return;
        studio->tool_ = value.toString().toStdString();
        // The id stands in as the name until a matching shape is found, so the status line has
        // something to show even if no library lists it.
        std::string name = studio->tool_;
        for (const Json& lib : studio->libraries_)
          for (const Json& shape : member(lib, "shapes"))
            if (shape.is_array() && shape.size() > 1 && shape[0] == studio->tool_) name = textOf(shape[1]);
        studio->setStatus(name + " · drag on the canvas");
      },
      [library] {
        std::vector<ui::ToolbarMenuEntry> entries;
        for (const Json& shape : member(library, "shapes")) {
          // An entry without both id and label is left out, since both elements are read below.
          if (!shape.is_array() || shape.size() < 2) continue;
          const std::string shapeId = textOf(shape[0]);
          // Known shapes get a telling icon and all others the square. "uml-class" gives the
          // table, and an id not named here, whatever its library, gives "shape-square".
          const char* icon = shapeId == "uml-actor"                                      ? "shape-person"
                             : shapeId == "uml-class"                                    ? "shape-table"
                             : shapeId == "er-relationship"                              ? "shape-diamond"
                             : shapeId == "er-attribute" || shapeId == "uml-use-case"    ? "shape-circle"
                                                                                         : "shape-square";
          entries.push_back({QString::fromStdString(shapeId), QString::fromStdString(textOf(shape[1])),
                             vectorIcon(icon)});
        }
        return entries;
      });
  // The library with the id "er" has the tree icon; any other library gets the schema icon.
  menu->setContent(vectorIcon(id == "er" ? "library-tree" : "library-schema"), QSize(24, 24));
  menu->setToolTip(title);
  menu->setAccessibleName(title);
  menu->setObjectName(QString::fromStdString("library-" + id));
  return menu;
}

// Builds the content of one row from the interface document: index 0 is the tools, index 1 the
// actions. The tools row begins with a menu for each enabled library.
QWidget* StudioControls::row(int index) {
  auto* content = new QWidget;
  auto* line = new QHBoxLayout(content);
  line->setContentsMargins(12, 6, 12, 6);
  line->setSpacing(6);
  const Json& node = vectorInterface()["surface"]["children"][static_cast<size_t>(index)];
  if (index == 0) {
    for (const Json& library : studio_.libraries_)
      if (studio_.enabledLibraries().count(textOf(member(library, "id")))) line->addWidget(libraryMenu(library));
  }
  for (const Json& child : node["children"]) {
    const std::string symbol = textOf(member(child, "symbol"));
    // These three symbols open a new cluster of buttons, so a thin rule is placed before them.
    if (symbol == "pen" || symbol == "add-branch" || symbol == "import-graphic") {
      auto* divider = new QFrame;
      divider->setFixedSize(18, 24);
      divider->setStyleSheet("QFrame { border-left: 1px solid #c8d5bf; margin-left: 8px; }");
      line->addWidget(divider);
    }
    const Json& effect = child["on"]["activate"][0];
    const std::string intent = textOf(member(effect, "intent"));
    const std::string value = textOf(member(member(effect, "payload"), "value"));
    // A tool is active when it is the current one; of the actions, three act as switches and take
    // their state from the studio. With the tool "pen" the Pen button is lit, and Multi-select may
    // be lit beside it.
    const bool active = (intent == "tool" && value == studio_.tool()) || (value == "multi" && studio_.multiSelect()) ||
                        (value == "proportions" && studio_.lockProportions()) ||
                        (value == "select-canvas" && studio_.canvasSelected());
    // The lock button names what a press will do, so its label changes while proportions are
    // locked.
    const QString tip = symbol == "proportions" && studio_.lockProportions()
                            ? QString("Unlock proportions")
                            : QString::fromStdString(textOf(member(child, "name")));
    QToolButton* button = iconButton(vectorIcon(symbol), tip, active);
    button->setObjectName(QString::fromStdString("vector-" + value));
    VectorStudio* studio = &studio_;
    // Copied so that the click handler owns its effects and does not refer to the loop's data.
    Json effects = member(member(child, "on"), "activate");
    QObject::connect(button, &QToolButton::clicked, button, [studio, effects, button, active] {
      // Clicking a checkable button flips it. The flip is undone, so that the button keeps showing
      // the studio's state until a rebuild changes it: pressing the current tool again must not
      // make it look switched off.
      button->setChecked(active);
      studio->runControlEffects(effects);
    });
    line->addWidget(button);
  }
  line->addStretch(1);
  return content;
}

// Fills a column with the settings that apply to the current selection or tool. It serves both the
// side panel and the compact sheet; sheet chooses the id prefix and whether the hint is shown in
// place of missing settings.
void StudioControls::fillInspector(QVBoxLayout* column, bool sheet) {
  std::set<std::string> groups = studio_.appearanceControls();
  ui::UiRuntime& runtime = studio_.runtime();
  // The visibility switches go straight into the state, without a notice.
  Json& state = const_cast<Json&>(runtime.S());
  // All six switches are written, not just the true ones, so none stays on from an earlier
  // selection. With the groups "ink" and "text", show-ink and show-text become true and the other
  // four false. This has to come before the loop, whose "when" tests read them.
  for (const char* g : {"ink", "text", "line", "fill", "connector", "border"})
    state[std::string("show-") + g] = groups.count(g) > 0;
  // With nothing to set, the sheet shows the hint instead of standing empty. The side panel needs
  // no such label, because sync() has already put the hint above it.
  if (groups.empty()) {
    if (sheet) column->addWidget(new QLabel(QString::fromStdString(studio_.appearanceHint())));
    return;
  }
  ui::UiBuilder builder(runtime, ui::UiTheme::fromSeed(ui::kSeedColour, false), built_);
  bool first = true;
  auto valueOf = [&](const std::string& key) { return studio_.shownColour(key, "none"); };
  for (const Json& child : vectorInterface()["surface"]["children"][2]["children"]) {
    // A copy, because the document is shared and constant while the id may change below.
    Json node = child;
    // The panel and the sheet hold the same settings at the same time, so the prefix keeps their
    // ids apart: "property-fill" becomes "sheet-property-fill".
    if (sheet) node["id"] = "sheet-" + textOf(member(child, "id"));
    // A setting with a condition is skipped unless the condition evaluates to exactly true; one
    // without a condition is kept.
    if (node.contains("when") && runtime.ev(node["when"], {}) != Json(true)) continue;
    std::string key = textOf(member(member(node, "value"), "$ref"));
    // Turns the reference back into the setting's key by dropping the six characters of "state.":
    // "state.outline" becomes "outline".
    if (key.rfind("state.", 0) == 0) key = key.substr(6);
    QWidget* control = nullptr;
    // Colours get a button with a swatch and a menu instead of the builder's combo box.
    if (key == "stroke" || key == "fill" || key == "outline") {
      // With the canvas itself selected, the fill setting is labelled as the canvas colour.
      const std::string label = studio_.canvasSelected() && key == "fill" ? "Canvas colour" : textOf(member(node, "name"));
      const std::string colour = valueOf(key);
      // Assumes a custom colour until an option with the same text is found. "#2463c5" is shown as
      // "Blue", while "#123456" stays "Custom (#123456)".
      std::string shown = "Custom (" + colour + ")";
      for (const Json& option : member(node, "options"))
        if (textOf(member(option, "value")) == colour) shown = textOf(member(option, "label"));
      auto* field = new QToolButton;
      field->setObjectName(QString::fromStdString(textOf(member(node, "id"))));
      field->setAccessibleName(QString::fromStdString(label + " palette"));
      field->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
      field->setIcon(swatchIcon(colour));
      field->setText(QString::fromStdString(label + ": " + shown));
      field->setPopupMode(QToolButton::InstantPopup);
      field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      // Owned by the field, so the menu and its actions go when the field is replaced.
      auto* menu = new QMenu(field);
      VectorStudio* studio = &studio_;
      std::weak_ptr<bool> alive = studio_.alive_;
      for (const Json& option : member(node, "options")) {
        const std::string value = textOf(member(option, "value"));
        QAction* a = menu->addAction(swatchIcon(value), QString::fromStdString(textOf(member(option, "label"))));
        a->setCheckable(true);
        a->setChecked(value == colour);
        // The field as context ends the connection with the field, and the token covers the
        // studio. The option's value is captured as a copy for this one action.
        QObject::connect(a, &QAction::triggered, field, [studio, alive, key, value] {
          if (alive.lock()) studio->changeColour(key, value);
        });
      }
      menu->addSeparator();
      QAction* custom = menu->addAction(vectorIcon("appearance"), "Custom colour…");
      QObject::connect(custom, &QAction::triggered, field, [studio, alive, key, colour] {
        if (!alive.lock()) return;
        // The answer may come after a rebuild or after the studio has closed. The callback
        // therefore holds no widget and tests the token a second time. No value means that no
        // colour was chosen, and nothing changes.
        pickVectorColour(studio, colour, [studio, alive, key](std::optional<std::string> chosen) {
          if (chosen && alive.lock()) studio->changeColour(key, *chosen);
        });
      });
      field->setMenu(menu);
      control = field;
    } else {
      control = builder.build(node, {}, 1, "");
      // A setting for which the builder makes no widget is passed over before the spacing is
      // added, so it leaves no gap.
      if (!control) continue;
    }
    // The space goes before each control except the first, which leaves none at the end of the
    // column.
    if (!first) column->addSpacing(12);
    first = false;
    column->addWidget(control);
  }
}

// Fills the strip in three parts: the buttons that choose what a colour applies to, the custom
// colour button, and one swatch per entry of kColours. All of them act on the same target, worked
// out first.
void StudioControls::fillPalette(QHBoxLayout* strip) {
  strip->setContentsMargins(8, 4, 8, 4);
  strip->setSpacing(2);
  const std::vector<std::string> targets = studio_.colourTargets();
  auto available = [&](const std::string& t) { return std::find(targets.begin(), targets.end(), t) != targets.end(); };
  std::string active = studio_.colourTarget();
  // If the studio's target does not apply now, the first one that does is used for this strip
  // alone; the studio's own choice is not overwritten. With "stroke" chosen but "fill" the one
  // target available, the swatches set the fill.
  if (!available(active) && !targets.empty()) active = targets.front();
  auto valueOf = [&](const std::string& key, const char* fallback) { return studio_.shownColour(key, fallback); };
  VectorStudio* studio = &studio_;
  std::weak_ptr<bool> alive = studio_.alive_;
  // The first of each pair is also the key passed to changeColour() later, the same as the
  // inspector's setting key.
  const std::pair<const char*, const char*> kTargets[] = {
      {"stroke", "Text / stroke colour"}, {"fill", "Fill colour"}, {"outline", "Caption outline colour"}};
  for (const auto& [target, tip] : kTargets) {
    const std::string t = target;
    // The button shows the target's present colour. A target that does not apply is still shown,
    // but disabled and unchecked, so the strip keeps its shape as the selection changes.
    QToolButton* b = iconButton(swatchIcon(valueOf(t, "#365e50"), 20), tip, available(t) && t == active);
    b->setObjectName(QString::fromStdString("target-" + t));
    b->setEnabled(available(t));
    QObject::connect(b, &QToolButton::clicked, b, [studio, alive, t] {
      if (alive.lock()) studio->setColourTarget(t);
    });
    strip->addWidget(b);
  }
  // False just when there are no targets at all, since active was otherwise replaced by an
  // available one. The custom button and the swatches are then disabled and none is marked as
  // current.
  const bool on = available(active);
  const std::string current = valueOf(active, "none");
  QToolButton* custom = iconButton(vectorIcon("appearance"), "Custom colour", false);
  custom->setEnabled(on);
  // The target and colour are captured as they were when the strip was built, so the choice goes
  // to the target that was shown when the button was pressed.
  QObject::connect(custom, &QToolButton::clicked, custom, [studio, alive, active, current] {
    if (!alive.lock()) return;
    pickVectorColour(studio, current, [studio, alive, active](std::optional<std::string> chosen) {
      if (chosen && alive.lock()) studio->changeColour(active, *chosen);
    });
  });
  strip->addWidget(custom);
  strip->addSpacing(6);
  for (const auto& [value, label] : kColours) {
    const std::string v = value;
    // The label "No colour" is complete as it is; the others are extended, as in "Teal colour".
    QToolButton* swatch =
        iconButton(swatchIcon(v), v == "none" ? QString("No colour") : QString(label) + " colour", on && v == current);
    swatch->setFixedSize(36, 40);
    swatch->setEnabled(on);
    QObject::connect(swatch, &QToolButton::clicked, swatch, [studio, alive, active, v] {
      if (alive.lock()) studio->changeColour(active, v);
    });
    strip->addWidget(swatch);
  }
  strip->addStretch(1);
}

// Fills the narrow bar: a menu of tools, a menu of actions, the library menus and the appearance
// button. The two menus come from the same document as the full rows and run the same effects.
void StudioControls::fillCompact(QHBoxLayout* bar) {
  bar->setContentsMargins(8, 4, 8, 4);
  bar->setSpacing(6);
  VectorStudio* studio = &studio_;
  for (int index : {0, 1}) {
    const Json& node = vectorInterface()["surface"]["children"][static_cast<size_t>(index)];
    const bool locked = studio_.lockProportions();
    auto* menu = new ui::ToolbarMenu(
        index == 0 ? "Drawing tools" : "Object actions", true,
        [studio, node](const QVariant& value) {
          // The value is the child's position in the document. A negative number turns into a very
          // large size_t and is stopped by the bounds test.
          const size_t i = static_cast<size_t>(value.toInt());
          if (i < node["children"].size()) studio->runControlEffects(member(member(node["children"][i], "on"), "activate"));
        },
        [node, locked] {
          std::vector<ui::ToolbarMenuEntry> entries;
          for (size_t i = 0; i < node["children"].size(); ++i) {
            const Json& child = node["children"][i];
            const std::string symbol = textOf(member(child, "symbol"));
            // Appearance has its own button at the end of this bar, so it is left out of the menu.
            if (symbol == "appearance") continue;
            const QString label = symbol == "proportions" && locked ? QString("Unlock proportions")
                                                                    : QString::fromStdString(textOf(member(child, "name")));
            // Carries the index in the document and not the place in the menu, which differ once
            // an entry is skipped: Edit caption comes fifth in the list of actions but carries 5,
            // its index counting from 0 with Appearance included.
            entries.push_back({QVariant(static_cast<int>(i)), label, vectorIcon(symbol, false)});
          }
          return entries;
        });
    menu->setContent(vectorIcon(index == 0 ? "pen" : "to-front"), QSize(24, 24));
    menu->setObjectName(index == 0 ? "vector-drawing-tools" : "vector-object-actions");
    bar->addWidget(menu);
  }
  bar->addWidget(new ui::ToolbarDivider);
  for (const Json& library : studio_.libraries_)
    if (studio_.enabledLibraries().count(textOf(member(library, "id")))) bar->addWidget(libraryMenu(library));
  bar->addStretch(1);
  // Made on the first pass and kept for all later ones, so that the sheet can stay open while the
  // rest of the bar is rebuilt around it.
  if (!sheetButton_) {
    sheetButton_ = iconButton(vectorIcon("appearance"), "Appearance", false);
    sheetButton_->setObjectName("vector-appearance-sheet");
    sheetMenu_ = new QMenu(sheetButton_);
    // A menu holds actions, not widgets, so the sheet is wrapped in one. The action takes
    // ownership of the sheet widget.
    auto* holder = new QWidgetAction(sheetMenu_);
    sheet_ = new QWidget;
    auto* column = new QVBoxLayout(sheet_);
    column->setContentsMargins(24, 24, 24, 24);
    holder->setDefaultWidget(sheet_);
    sheetMenu_->addAction(holder);
    sheetButton_->setMenu(sheetMenu_);
    sheetButton_->setPopupMode(QToolButton::InstantPopup);
  }
  // The sheet is refilled on each pass, as its settings depend on the selection, although the
  // button and menu stay the same.
  fillSheet();
  bar->addWidget(sheetButton_);
}

// Replaces the settings in the sheet. For a closed menu that is all; an open one also has to be
// made to take the new size.
void StudioControls::fillSheet() {
  clear(sheet_->layout());
  fillInspector(static_cast<QVBoxLayout*>(sheet_->layout()), true);
  if (!sheetMenu_->isVisible()) return;
  // An open menu measures its entries once: show the new settings now (a
  // layout would on the next turn) and have it measure the sheet again.
  QLayout* column = sheet_->layout();
  // clear() has taken the old widgets out of the layout, so this loop meets the new ones alone.
  // Spacers have no widget and are passed over.
  for (int i = 0; i < column->count(); ++i)
    if (QWidget* w = column->itemAt(i)->widget()) w->show();
  // Works out the new layout now, so that the size asked for next is already that of the new
  // settings.
  column->activate();
  // The sheet's action is the single one in this menu, so front() is the right one. Sending the
  // event, rather than posting it, lets the menu discard its old measurements before adjustSize()
  // asks for them.
  QActionEvent changed(QEvent::ActionChanged, sheetMenu_->actions().front());
  QCoreApplication::sendEvent(sheetMenu_, &changed);
  sheetMenu_->adjustSize();
}

}  // namespace editors::vector
