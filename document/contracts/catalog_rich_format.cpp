// The rich-document contract's formatting and measures: the property set
// `properties` with its 47 properties and the records they hold (borders,
// decorations, initial letters, line numbers, tab stops), lengths, edges and
// extents, colours, families and weights, and the declarations kept at the
// document's root (styles, fonts and faces, inks, numbering, page masters).
#include "document/contracts/catalog_source.h"

namespace velmar::catalog {

namespace {

// Holds the formatting half of the rich-document contract as a constant table of names and rule
// literals, exported as one span that rich_document_source joins with the block and run groups.
// Block rules reach in here through `properties`, `border-keys` and `edge-lengths`, and this table
// reaches back through `column-keys` and `block`, so neither works without the other. `properties`
// is the hub: the root defaults, the `format` of a block and each style refer to it, and a
// property added there becomes available in all three.
const Definition kFormat[] = {
    {"properties",
     "{closed true, type :map, fields {"
     " align {enum [:start, :end, :center, :justify]},"
     " axes {type :map, values {ref number}},"
     " border {items {ref border-keys}, type :seq},"
     " case {enum [:as-written, :upper, :lower, :small-caps]},"
     " cell-align {enum [:start, :center, :end]},"
     " colour {ref colour},"
     " column-span {enum [:one, :all]},"
     " columns {ref column-keys},"
     " decoration {items {ref decoration-keys}, type :seq},"
     " emphasis-mark {enum [:none, :dot, :open-dot, :circle, :sesame]},"
     " family {ref family},"
     " features {items {max 4, min 4, type :text}, type :seq},"
     " fill {ref colour-or-none},"
     " float {enum [:none, :start, :end, :margin]},"
     " float-anchor {enum [:block, :page, :character]},"
     " float-distance {ref length},"
     " height {ref length},"
     " hyphenation {enum [:auto, :none]},"
     " indent-end {ref length},"
     " indent-first {ref length},"
     " indent-start {ref length},"
     " keep-together {type :bool},"
     " keep-with-next {type :bool},"
     " keep-with-previous {type :bool},"
     " line-height {ref length},"
     " note-placement {enum [:foot, :end, :inline]},"
     " orphans {min 1, type :int},"
     " padding {ref length-or-edges},"
     " ruby-position {enum [:before, :after]},"
     " size {ref length},"
     " slant {enum [:upright, :italic]},"
     " space-after {ref length},"
     " space-before {ref length},"
     " tabs {items {ref tab-keys}, type :seq},"
     " tracking {ref length},"
     " weight {ref weight},"
     " widows {min 1, type :int},"
     " width {any-of [{ref length}, {enum [:fill]}]},"
     " word-spacing {ref length},"
     " wrap {enum [:square, :contour, :none]},"
     " writing-mode {enum [:horizontal, :vertical]},"
     " baseline {any-of [{enum [:normal, :superscript, :subscript]}, {ref length}]},"
     " break-after {enum [:auto, :page, :column, :even-page, :odd-page]},"
     " break-before {enum [:auto, :page, :column, :even-page, :odd-page]},"
     " initial-letter {any-of [{enum [:none]}, {ref initial-letter-keys}]},"
     " line-numbers {any-of [{enum [:none]}, {ref line-number-keys}]},"
     " stretch {enum [:ultra-condensed, :extra-condensed, :condensed, :semi-condensed, :normal, "
     ":semi-expanded, :expanded, :extra-expanded, :ultra-expanded]}"
     "}}"},
    {"border-keys",
     "{closed true, required [edges, width, colour], type :map, fields {"
     " colour {ref colour},"
     " pattern {enum [:solid, :dashed, :dotted, :double]},"
     " width {ref length},"
     " edges {items {any-of [{ref logical-edge}, {enum [:all]}]}, min 1, type :seq}"
     "}}"},
    {"decoration-keys",
     "{closed true, required [kind], type :map, fields {"
     " colour {ref colour},"
     " kind {enum [:underline, :overline, :strikethrough]},"
     " style {enum [:solid, :double, :dotted, :dashed, :wavy]}"
     "}}"},
    {"initial-letter-keys",
     "{closed true, required [lines], type :map, fields {"
     " characters {min 1, type :int},"
     " lines {min 1, type :int},"
     " style {ref reference}"
     "}}"},
    {"line-number-keys",
     "{closed true, required [every], type :map, fields {"
     " distance {ref length},"
     " every {min 1, type :int},"
     " numbering {ref reference},"
     " restart {enum [:page, :section, :never]}"
     "}}"},
    {"tab-keys",
     "{closed true, required [at], type :map, fields {"
     " align {enum [:start, :center, :end, :decimal]},"
     " at {ref length},"
     " leader {enum [:none, :dots, :rule, :underscore]},"
     " on {max 1, min 1, type :text}"
     "}}"},
    {"length",
     "{tag 70101, type :tagged, content {type :seq, tuple [{items {ref symbol}, max 1, min 1, type :seq}, "
     "{ref number}]}}"},
    {"length-or-edges", "{any-of [{ref length}, {ref edge-lengths}]}"},
    {"edge-lengths",
     "{closed true, type :map, fields {"
     " after {ref length},"
     " before {ref length},"
     " end {ref length},"
     " start {ref length}"
     "}}"},
    {"logical-edge", "{enum [:start, :end, :before, :after]}"},
    {"extent-keys",
     "{closed true, fields {"
     " height {ref length},"
     " width {ref length}"
     "}, required [width, height], type :map}"},
    {"colour", "{any-of [{min 1, type :text}, {ref \"@vocab/ui/v0#colour-token\"}, {ref reference}]}"},
    {"colour-or-none", "{any-of [{ref colour}, {enum [:none]}]}"},
    {"family", "{any-of [{ref symbol}, {ref reference}]}"},
    {"weight", "{enum [100, 200, 300, 400, 500, 600, 700, 800, 900]}"},
    {"style-keys",
     "{closed true, required [doc, applies-to, properties], type :map, fields {"
     " applies-to {enum [:block, :text, :both]},"
     " based-on {ref reference},"
     " doc {min 1, type :text},"
     " next {ref reference},"
     " properties {ref properties}"
     "}}"},
    {"font-keys",
     "{closed true, required [doc, stack, faces, licence], type :map, fields {"
     " doc {min 1, type :text},"
     " faces {items {ref face-keys}, min 1, type :seq},"
     " licence {min 1, type :text},"
     " metrics {type :map, values {type :int}},"
     " stack {items {any-of [{min 1, type :text}, {ref symbol}]}, min 1, type :seq}"
     "}}"},
    {"face-keys",
     "{closed true, required [weight, slant, format], type :map, fields {"
     " by-name {type :bool},"
     " bytes {min 1, type :bytes},"
     " digest {ref hash},"
     " external {ref declaration},"
     " format {enum [:otf, :ttf, :woff2, :type1]},"
     " slant {enum [:upright, :italic]},"
     " subset {type :bool},"
     " weight {ref weight}"
     "}}"},
    {"ink-keys",
     "{closed true, required [doc, model, fallback], type :map, fields {"
     " doc {min 1, type :text},"
     " fallback {min 1, type :text},"
     " model {enum [:cmyk, :spot, :gray]},"
     " profile {ref reference},"
     " spot-name {min 1, type :text},"
     " values {items {ref number}, max 4, min 1, type :seq}"
     "}}"},
    {"numbering-keys",
     "{closed true, required [doc, style], type :map, fields {"
     " doc {min 1, type :text},"
     " levels {min 1, type :int},"
     " pad {min 1, type :int},"
     " restart {enum [:never, :section, :page]},"
     " separator {type :text},"
     " start {type :int},"
     " style {ref symbol},"
     " symbols {items {min 1, type :text}, min 1, type :seq}"
     "}}"},
    {"page-keys",
     "{closed true, required [doc, extent, margins, applies-to], type :map, fields {"
     " applies-to {enum [:all, :first, :even, :odd, :named]},"
     " background {items {ref block}, type :seq},"
     " bleed {ref length},"
     " columns {ref column-keys},"
     " doc {min 1, type :text},"
     " extent {ref extent-keys},"
     " footer {items {ref block}, type :seq},"
     " header {items {ref block}, type :seq},"
     " margins {ref edge-lengths},"
     " note-area {type :map},"
     " numbering {ref reference},"
     " marks {items {enum [:crop, :registration, :colour-bar]}, min 1, type :seq}"
     "}}"},
};

}  // namespace

// This span makes the table reachable from outside the unnamed namespace, and rich_document_source
// names it as the last of its three groups. As a const at namespace scope it needs an earlier
// extern declaration to be linked from there. It holds an address and a length, not copies, which
// is sound because the array lives as long as the program.
const std::span<const Definition> kRichFormatDefinitions = kFormat;

}  // namespace velmar::catalog
