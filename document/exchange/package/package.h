// Package parts of the Office exchange: reading parts, relationships and
// core properties of an unzipped package, writing the declaration, escaped
// text and the three parts every exported package has, and the small text
// helpers all exchange code shares. The reading helpers never fail on a
// missing part, relationship, element or attribute: they give "", [] or
// absent and leave the decision to the importer. This is the folder's main
// header: it brings the XML reader along.
#pragma once

#include "document/exchange/package/xml.h"
#include "value/value.h"

namespace velmar {

// ---- Reading -------------------------------------------------------------------------
rt::Value f_vdi_part(const rt::Value& parts, const rt::Value& name);
rt::Value f_vdi_folder(const rt::Value& name);
rt::Value f_vdi_join(const rt::Value& folder, const rt::Value& target);
rt::Value f_vdi_relationships(const rt::Value& parts, const rt::Value& folder, const rt::Value& part_name);
rt::Value f_vdi_related(const rt::Value& relationships, const rt::Value& type);
rt::Value f_vdi_related_xml(const rt::Value& parts, const rt::Value& relationships, const rt::Value& type);
rt::Value f_vdi_core_properties(const rt::Value& parts);
// The main part's name through "_rels/.rels", failing with the importer's
// two messages.
rt::Value f_vdi_main_part(const rt::Value& parts, const char* no_relationships, const char* no_main_part);

// Checks an imported document against the vocabularies its subjects name;
// the first finding fails with the sentence, the path and the code:
// "<sentence> at <path> (<code>)".
void f_vdi_require_vocabulary(const rt::Value& document, const char* sentence);

// ---- Writing -------------------------------------------------------------------------
rt::Value f_vx_declaration();
rt::Value f_vx_xml(const rt::Value& text);
bool f_vx_xml_char(int64_t code_point);
rt::Value f_vx_clean(const rt::Value& text);
rt::Value f_vx_content_types(const rt::Value& entries);
rt::Value f_vx_relationships(const rt::Value& rows);
rt::Value f_vx_core_properties(const rt::Value& title, const rt::Value& description);

// ---- Text helpers --------------------------------------------------------------------
rt::Value f_vx_join(const rt::Value& texts);
bool f_vx_starts(const rt::Value& text, const rt::Value& prefix);
bool f_vdi_ends(const rt::Value& text, const rt::Value& suffix);
rt::Value f_vdi_trim(const rt::Value& text);
rt::Value f_vdi_clean(const rt::Value& text);
rt::Value f_vdi_lower(const rt::Value& text);
rt::Value f_vdi_int(const rt::Value& text, const rt::Value& fallback);
rt::Value f_vdi_stem(const rt::Value& name);
rt::Value f_vdi_replace(const rt::Value& text);
rt::Value f_vx_hex4(const rt::Value& n);
rt::Value f_vx_utf16_length(const rt::Value& text);

}  // namespace velmar
