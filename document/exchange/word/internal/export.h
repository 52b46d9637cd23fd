// The working state of one docx export (DocxExportContext) and the writers
// its steps share. The export writes texts only; the block writers descend
// the block tree to a fixed depth, deeper blocks fail the export with their
// own sentence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "value/value.h"

namespace velmar::word_export {

struct Link {
  std::string id, target, part;
};
struct NumberingInstance {
  std::string format;
  int64_t start = 1, level = 0;
  std::string identifier;
};
struct Media {
  std::string key, id, extension, hex, type, name;
};
struct Marks {
  std::string start, end;
};

struct Export {
  rt::Value document, subject;
  std::string subject_id;
  bool rtl = false;
  std::vector<std::pair<std::string, int64_t>> notices;
  std::vector<Link> links;
  std::vector<NumberingInstance> numbering;
  std::unordered_map<std::string, std::string> bookmarks;  // key → bookmark name
  int64_t names_issued = 0, ids_issued = 0;
  std::vector<std::pair<std::string, int64_t>> footnotes;  // [target, id]
  std::vector<std::string> note_targets;
  std::string default_colour;
  std::string part = "document";
  std::vector<Media> media;
  std::vector<std::pair<std::string, size_t>> part_media;  // [part, media index] used there
  rt::Value default_style;                                  // RunStyle
  // Bookmarks of blocks written without a paragraph of their own, for the
  // next paragraph written.
  std::vector<Marks> carried;
  // The style that a container gives its paragraphs ("Quote"), for the run
  // properties that must switch a style's property off.
  std::string container_style;
  int depth = 0;
};

using Texts = std::vector<std::string>;

void notice(Export& x, std::string_view sentence);
std::string namespaces();
std::string xml(std::string_view text);
std::string run_text(Export& x, std::string_view text, std::string_view rpr);
std::string paragraph(Export& x, std::string_view style, std::string_view numbering, std::string_view indent,
                      std::string_view align, std::string_view runs, std::string& pending, Marks marks);
std::string restyle(std::string xml, std::string_view style);

// ---- Styles, numbering, conversions --------------------------------------------------
std::string styles_part(Export& x, const rt::Value& defaults);
std::string numbering_part(const Export& x);
int64_t scaled(const rt::Value& number_node, int64_t factor);  // half-up
std::string colour(std::string_view text);
std::string font(const rt::Value& family);
std::string counter(Export& x, std::string_view style);

// ---- Blocks --------------------------------------------------------------------------
Texts blocks(Export& x, const rt::Value& sequence, const rt::Value& path, int64_t depth, const rt::Value& style,
             int64_t list_level, std::string& pending);

// ---- Runs, links, notes, pictures, bookmarks, contents ------------------------------
std::string runs(Export& x, const rt::Value& content, const rt::Value& style, std::string_view char_style,
                 std::string_view para_style);
std::string footnotes_part(Export& x);
std::string picture(Export& x, const rt::Value& figure);
void collect_bookmarks(Export& x, const rt::Value& sequence, const rt::Value& path);
std::string key_of(const rt::Value& path);
Marks mark(Export& x, const rt::Value& path);
bool has_bookmark(const Export& x, const rt::Value& path);
Texts contents(Export& x, const rt::Value& block, std::string& pending);

// ---- Value helpers -------------------------------------------------------------------
rt::Value get(const rt::Value& node, std::string_view key);
std::string word_of(const rt::Value& node);
std::string display(const rt::Value& node);
bool absent(const rt::Value& node);
rt::Value extend(const rt::Value& path, std::string_view step);
rt::Value style_slot(const rt::Value& style, size_t slot);

}  // namespace velmar::word_export
