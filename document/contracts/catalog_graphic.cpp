// The graphic contract: a drawing (or a pixel-art picture, a drawing whose
// scene holds one image) with its coordinate space and precision and a
// scene of primitives of the `primitive-keys` family (paths, lines,
// polylines, polygons, rectangles, ellipses, texts, images, groups), their
// paints, fills, strokes, styles and clips, and the paint servers of the
// `paint-server-keys` family over colour ramps.
#include "document/contracts/catalog.h"
#include "document/contracts/catalog_source.h"

namespace velmar::catalog {

namespace {

// Rows pair a definition's name with its rule as literal text. definitions_node parses a rule when
// it meets the name in kOrder, so the sequence of rows here does not affect the contract. A row's
// name must be unique and must also stand in kOrder, or building the catalog throws
// std::logic_error. Rules refer to one another by name, which lets a group's children be
// primitive-keys again and so nest to any depth. The single-valued role tells the nine primitives
// apart. In the text primitive, style means upright or italic, and a reference to a style goes
// under styled instead.
const Definition kGraphic[] = {
    {"keys",
     "{closed true, type :map, fields {"
     " at {ref timestamp},"
     " conforms {ref declaration},"
     " description {min 1, type :text},"
     " paints {type :map, values {ref paint-server-keys}},"
     " precision {ref precision-keys},"
     " ramps {type :map, values {ref ramp}},"
     " scene {items {ref primitive-keys}, type :seq},"
     " source {ref source-keys},"
     " space {ref space-keys},"
     " status {enum [:draft, :provisional, :stable]},"
     " styles {type :map, values {ref style-keys}},"
     " title {min 1, type :text}"
     "}, required [conforms, title, status, at, space, precision, scene]}"},
    {"space-keys",
     "{closed true, required [width, height, unit, y-axis], type :map, fields {"
     " height {ref number},"
     " origin {ref point},"
     " unit {ref symbol},"
     " width {ref number},"
     " y-axis {enum [:down, :up]}"
     "}}"},
    {"precision-keys",
     "{closed true, required [coordinate, rounding], type :map, fields {"
     " coordinate {ref number},"
     " rounding {enum [:half-even, :half-up, :toward-zero]}"
     "}}"},
    {"point", "{closed true, fields {x {ref number}, y {ref number}}, required [x, y], type :map}"},
    {"transform-keys",
     "{closed true, required [a, b, c, d, e, f], type :map, fields {"
     " a {ref number},"
     " b {ref number},"
     " c {ref number},"
     " d {ref number},"
     " e {ref number},"
     " f {ref number}"
     "}}"},
    {"primitive-keys",
     "{any-of [{ref primitive-keys/path}, {ref primitive-keys/line}, {ref primitive-keys/polyline}, "
     "{ref primitive-keys/polygon}, {ref primitive-keys/rect}, {ref primitive-keys/ellipse}, "
     "{ref primitive-keys/text}, {ref primitive-keys/image}, {ref primitive-keys/group}]}"},
    {"primitive-keys/path",
     "{closed true, required [role, ops, coords], type :map, fields {"
     " coords {ref integer-array},"
     " fill {ref fill-keys},"
     " name {min 1, type :text},"
     " opacity {ref number},"
     " ops {ref integer-array},"
     " role {enum [:path]},"
     " stroke {ref stroke-keys},"
     " style {any-of [{ref reference}, {ref style-keys}]},"
     " transform {ref transform-keys}"
     "}}"},
    {"primitive-keys/line",
     "{closed true, required [role, x1, y1, x2, y2], type :map, fields {"
     " fill {ref fill-keys},"
     " name {min 1, type :text},"
     " opacity {ref number},"
     " role {enum [:line]},"
     " stroke {ref stroke-keys},"
     " style {any-of [{ref reference}, {ref style-keys}]},"
     " transform {ref transform-keys},"
     " x1 {ref number},"
     " x2 {ref number},"
     " y1 {ref number},"
     " y2 {ref number}"
     "}}"},
    {"primitive-keys/polyline",
     "{closed true, required [role, points], type :map, fields {"
     " fill {ref fill-keys},"
     " name {min 1, type :text},"
     " opacity {ref number},"
     " points {items {ref point}, min 3, type :seq},"
     " role {enum [:polyline]},"
     " stroke {ref stroke-keys},"
     " style {any-of [{ref reference}, {ref style-keys}]},"
     " transform {ref transform-keys}"
     "}}"},
    {"primitive-keys/polygon",
     "{closed true, required [role, points], type :map, fields {"
     " fill {ref fill-keys},"
     " name {min 1, type :text},"
     " opacity {ref number},"
     " points {items {ref point}, min 3, type :seq},"
     " role {enum [:polygon]},"
     " stroke {ref stroke-keys},"
     " style {any-of [{ref reference}, {ref style-keys}]},"
     " transform {ref transform-keys}"
     "}}"},
    {"primitive-keys/rect",
     "{closed true, required [role, x, y, width, height], type :map, fields {"
     " fill {ref fill-keys},"
     " height {ref number},"
     " name {min 1, type :text},"
     " opacity {ref number},"
     " radius {ref number},"
     " role {enum [:rect]},"
     " stroke {ref stroke-keys},"
     " style {any-of [{ref reference}, {ref style-keys}]},"
     " transform {ref transform-keys},"
     " width {ref number},"
     " x {ref number},"
     " y {ref number}"
     "}}"},
    {"primitive-keys/ellipse",
     "{closed true, required [role, cx, cy, rx, ry], type :map, fields {"
     " cx {ref number},"
     " cy {ref number},"
     " fill {ref fill-keys},"
     " name {min 1, type :text},"
     " opacity {ref number},"
     " role {enum [:ellipse]},"
     " rx {ref number},"
     " ry {ref number},"
     " stroke {ref stroke-keys},"
     " style {any-of [{ref reference}, {ref style-keys}]},"
     " transform {ref transform-keys}"
     "}}"},
    {"primitive-keys/text",
     "{closed true, required [role, x, y, content, font, size], type :map, fields {"
     " anchor {enum [:start, :middle, :end]},"
     " content {type :text},"
     " direction {enum [:ltr, :rtl]},"
     " extent {ref extent-keys},"
     " fill {ref fill-keys},"
     " name {min 1, type :text},"
     " opacity {ref number},"
     " role {enum [:text]},"
     " size {ref number},"
     " stroke {ref stroke-keys},"
     " style {enum [:upright, :italic]},"
     " styled {ref reference},"
     " transform {ref transform-keys},"
     " weight {enum [:regular, :medium, :bold]},"
     " x {ref number},"
     " y {ref number},"
     " font {min 1, type :seq, items {any-of [{min 1, type :text}, {enum [:sans, :serif, :mono]}]}}"
     "}}"},
    {"primitive-keys/image",
     "{closed true, required [role, x, y, width, height, source], type :map, fields {"
     " align-x {enum [:start, :middle, :end]},"
     " align-y {enum [:start, :middle, :end]},"
     " fill {ref fill-keys},"
     " fit {enum [:cover, :contain]},"
     " height {ref number},"
     " name {min 1, type :text},"
     " opacity {ref number},"
     " role {enum [:image]},"
     " source {},"
     " stroke {ref stroke-keys},"
     " style {any-of [{ref reference}, {ref style-keys}]},"
     " transform {ref transform-keys},"
     " width {ref number},"
     " x {ref number},"
     " y {ref number}"
     "}}"},
    {"primitive-keys/group",
     "{closed true, required [role, children], type :map, fields {"
     " children {items {ref primitive-keys}, type :seq},"
     " clip {ref clip-keys},"
     " fill {ref fill-keys},"
     " name {min 1, type :text},"
     " opacity {ref number},"
     " role {enum [:group]},"
     " stroke {ref stroke-keys},"
     " style {any-of [{ref reference}, {ref style-keys}]},"
     " transform {ref transform-keys}"
     "}}"},
    {"clip-keys",
     "{closed true, required [paths], type :map, fields {"
     " rule {enum [:nonzero, :evenodd]},"
     " paths {min 1, type :seq, items {any-of [{min 1, type :text}, {ref clip-path}]}}"
     "}}"},
    {"clip-path",
     "{closed true, required [ops, coords], type :map, fields {"
     " coords {ref integer-array},"
     " ops {ref integer-array}"
     "}}"},
    {"paint",
     "{any-of [{ref colour-literal}, {ref \"@vocab/ui/v0#colour-token\"}, {enum [:none]}, {ref reference}]}"},
    {"colour-literal", "{max 7, min 7, type :text}"},
    {"fill-keys",
     "{closed true, required [paint], type :map, fields {"
     " opacity {ref number},"
     " paint {ref paint},"
     " rule {enum [:nonzero, :evenodd]}"
     "}}"},
    {"stroke-keys",
     "{closed true, required [paint, width], type :map, fields {"
     " cap {enum [:butt, :round, :square]},"
     " dash {items {ref number}, min 1, type :seq},"
     " join {enum [:miter, :round, :bevel]},"
     " miter {ref number},"
     " opacity {ref number},"
     " paint {ref paint},"
     " width {ref number}"
     "}}"},
    {"style-keys",
     "{closed true, type :map, fields {"
     " fill {ref fill-keys},"
     " opacity {ref number},"
     " stroke {ref stroke-keys}"
     "}}"},
    {"paint-server-keys", "{any-of [{ref paint-server-keys/linear}, {ref paint-server-keys/radial}]}"},
    {"paint-server-keys/linear",
     "{closed true, required [kind, ramp, from, to], type :map, fields {"
     " from {ref point},"
     " kind {enum [:linear]},"
     " ramp {ref reference},"
     " spread {enum [:pad, :reflect, :repeat]},"
     " to {ref point},"
     " transform {ref transform-keys},"
     " units {enum [:user, :bounding-box]}"
     "}}"},
    {"paint-server-keys/radial",
     "{closed true, required [kind, ramp, centre, radius], type :map, fields {"
     " centre {ref point},"
     " focus {ref point},"
     " kind {enum [:radial]},"
     " radius {ref number},"
     " ramp {ref reference},"
     " spread {enum [:pad, :reflect, :repeat]},"
     " transform {ref transform-keys},"
     " units {enum [:user, :bounding-box]}"
     "}}"},
    {"ramp", "{items {ref ramp-stops}, type :seq}"},
    {"ramp-stops",
     "{closed true, required [at, colour], type :map, fields {"
     " at {ref number},"
     " colour {ref colour-literal},"
     " opacity {ref number}"
     "}}"},
    {"extent-keys",
     "{closed true, required [width, height], type :map, fields {"
     " above {ref number},"
     " height {ref number},"
     " width {ref number}"
     "}}"},
    {"source-keys",
     "{closed true, required [format, sha256], type :map, fields {"
     " at {ref timestamp},"
     " format {min 1, type :text},"
     " sha256 {ref hash},"
     " tool {min 1, type :text},"
     " url {min 1, type :text}"
     "}}"},
};

// The order of the contract's definitions, which belongs to its value.
const std::string_view kOrder[] = {
    "colour-literal", "number", "ramp", "@vocab/ui/v0#colour-token", "clip-keys", "clip-path", "decimal",
    "declaration", "extent-keys", "external-reference", "fill-keys", "hash", "integer-array", "keys",
    "paint", "paint-server-keys", "paint-server-keys/linear", "paint-server-keys/radial", "point",
    "precision-keys", "primitive-keys", "primitive-keys/ellipse", "primitive-keys/group",
    "primitive-keys/image", "primitive-keys/line", "primitive-keys/path", "primitive-keys/polygon",
    "primitive-keys/polyline", "primitive-keys/rect", "primitive-keys/text", "ramp-stops", "reference",
    "source-keys", "space-keys", "stroke-keys", "style-keys", "symbol", "timestamp", "transform-keys",
};

// No function raises these codes; the catalog is the only place that holds them.
const std::string_view kCodes[] = {
    "not-positive", "path-starts-with-move", "opcode-unknown", "coords-length", "coordinate-off-grid",
    "style-and-inline-paint", "undeclared-style", "undeclared-paint-server", "undeclared-ramp",
    "paints-without-ramps", "ramp-not-increasing", "ramp-stop-out-of-range", "colour-literal-form",
    "clip-names-no-path", "name-not-unique", "opacity-out-of-range", "font-without-generic-family",
};

}  // namespace

// Joins the tables above into the record from which entry() builds the third item of the catalog,
// after the rich document and the spreadsheet. The vocabulary, pin and codes pass through as plain
// text, while the groups and the order are combined by definitions_node into the definitions map.
// Nothing on that path computes the pin, so editing a rule or kOrder changes the contract and
// leaves the pin as written here. Names and order are not checked in this function: a mismatch
// shows when build_catalog runs, on the first call of f_vc_catalog.
const ContractSource& graphic_source() {
  // The graphic contract has a single group, whose length the span takes from the array, so a new
  // row needs no count changed. definitions_node puts the rows of all groups into one map by name,
  // so a second group could not repeat a name from this one. The 29 rows here cover 29 of the 39
  // names in kOrder; the other ten, such as number, decimal, hash and timestamp, are found among
  // the shared definitions. A row here with a shared name would win over the shared one, because
  // the contract's own map is searched first. Static storage keeps this array alive as long as the
  // source built from it.
  static const std::span<const Definition> groups[] = {kGraphic};
  // The values are matched to their fields by position, and kOrder and kCodes have the same
  // element type, so their places here alone decide which list names definitions and which holds
  // diagnostic codes. The order list is walked from front to back: colour-literal comes first in
  // the map and is taken from kGraphic, number comes second and is taken from the shared
  // definitions, and transform-keys comes last. The codes are copied into the entry in their
  // listed order and are not compared with the rules. Using the constant from catalog.h keeps the
  // id in the entry equal to the one callers can name.
  static const ContractSource source{
      kGraphicVocabulary,
      "fc9d98e727e4da44f5c8786741c7f32176192db0c5cf6f1592bcce6cb47ba2c6",
      groups, kOrder, kCodes};
  // The reference stays valid until static objects are destroyed at program exit, since the record
  // and the tables behind it have static storage. Initialisation of a local static happens once
  // even when threads race, so later calls return the same object. If definitions_node throws,
  // this record stays built but the static in f_vc_catalog does not, so the next call of
  // f_vc_catalog builds the catalog again from the same tables and meets the same error.
  return source;
}

}  // namespace velmar::catalog
