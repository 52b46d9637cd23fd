// The XML reader's leniency case by case, its refusals, its depth bound,
// and the accessors at their edges. Trees are compared in a compact
// spelling: name{attr=value,…}(children…), texts between apostrophes.
#include <gtest/gtest.h>

#include <string>

#include "document/exchange/package/xml.h"
#include "document/records/xml.h"
#include "tests/support/failure.h"
#include "value/node.h"
#include "value/runtime.h"

namespace {

using rt::Value;
namespace el = velmar::records::xml_element;

Value T(std::string_view s) { return Value::text(s); }

// Spells a tree by recursion: <a k="v">x<b/></a> becomes a{k=v}('x' b). Anything that is neither
// text nor element gives "?", which the accessor test uses to recognise a lookup that found
// nothing.
std::string spelled(const Value& node) {
  if (velmar::records::xml_text::is(node)) return "'" + std::string(velmar::records::xml_text::text_of(node).text_view()) + "'";
  if (!el::is(node)) return "?";
  std::string out(el::name_of(node).text_view());
  const rt::ValueList& attributes = el::attributes_of(node).items();
  if (!attributes.empty()) {
    out += '{';
    for (size_t i = 0; i < attributes.size(); ++i) {
      if (i) out += ',';
      out += velmar::records::xml_attribute::name_of(attributes[i]).text_view();
      out += '=';
      out += velmar::records::xml_attribute::value_of(attributes[i]).text_view();
    }
    out += '}';
  }
  const rt::ValueList& children = el::children_of(node).items();
  // An element without children gets no parentheses, so <a/> and <a></a> look alike, while an
  // empty text node still shows, as in a('').
  if (!children.empty()) {
    out += '(';
    for (size_t i = 0; i < children.size(); ++i) {
      // The space keeps neighbouring nodes apart: 'x' 'y' are two texts, split by a comment in the
      // source, not one.
      if (i) out += ' ';
      out += spelled(children[i]);
    }
    out += ')';
  }
  return out;
}

std::string parsed(std::string_view xml) { return spelled(velmar::f_vxp_parse(T(xml))); }

// Macros and not constants, because the cases below join them to neighbouring string literals,
// which works for literals alone.
#define W_MAIN "http://schemas.openxmlformats.org/wordprocessingml/2006/main"
#define W_STRICT "http://purl.oclc.org/ooxml/wordprocessingml/main"
#define CONTENT_TYPES "http://schemas.openxmlformats.org/package/2006/content-types"

TEST(XmlReader, ReadsLenientlyAsTheTableSays) {
  // The tree is the exact spelling expected. References that cannot be decoded stay in the text as
  // written: &#0000000065; gives A, but one more leading zero leaves the reference untouched. Both
  // namespaces for w, W_MAIN and W_STRICT, give the same names whatever prefix the source uses.
  struct Case {
    const char* xml;
    const char* tree;
  } cases[] = {
      {"<a><b></a>", "a(b)"},
      {"<a/><b/>", "a"},
      {"<x:p xmlns:x=\"" W_MAIN "\"/>", "w:p"},
      {"<x:p xmlns:x=\"" W_STRICT "\"/>", "w:p"},
      {"<Types xmlns=\"" CONTENT_TYPES "\"><Default Extension=\"png\"/></Types>", "ct:Types(ct:Default{Extension=png})"},
      {"<q:a xmlns:q=\"urn:q\" q:b=\"1\"/>", "{urn:q}a{{urn:q}b=1}"},
      {"<p:a/>", "a"},
      {"<a xml:space=\"preserve\"/>", "a{xml:space=preserve}"},
      {"<a>a &amp; b &lt; &#65;&#x42; &nbsp; &;</a>", "a('a & b < AB &nbsp; &;')"},
      {"<a>&#x110000; &#0; &#12a;</a>", "a('&#x110000; &#0; &#12a;')"},
      {"<a>&#0000000065;</a>", "a('A')"},
      {"<a>&#00000000065;</a>", "a('&#00000000065;')"},
      {"<a>x<!-- c -->y<![CDATA[<z>&amp;]]></a>", "a('x' 'y' '<z>&amp;')"},
      {"<!DOCTYPE a [ <!ENTITY e \"v\"> ]><a>&e;</a>", "a('&e;')"},
      {"<a><![CDATA[]]></a>", "a('')"},
      {"<a>\n  <b/>\n</a>", "a('\n  ' b '\n')"},
      {"<a k = 'v'/>", "a{k=v}"},
      // An unquoted value looks for a quote to the end of the text.
      {"<?xml version=\"1.0\"?><a t=\"x&quot;y\" u=v>é</a>", "a{t=x\"y,u=}"},
      // A declaration binds for the element and below only.
      {"<r><x:a xmlns:x=\"" W_MAIN "\"/><x:b/></r>", "r(w:a b)"},
      {"<a xmlns=\"" W_MAIN "\" b=\"1\"><c/></a>", "w:a{b=1}(w:c)"},
  };
  for (const Case& c : cases) EXPECT_EQ(parsed(c.xml), c.tree) << c.xml;
}

TEST(XmlReader, RefusesWhatItCannotRead) {
  std::string deep;
  // Opens 30000 elements and closes none. Unclosed elements are read leniently, so the refusal has
  // to come from the depth bound.
  for (int i = 0; i < 10000; ++i) deep += "<w:tbl><w:tr><w:tc>";
  // An end tag with nothing open is refused even after a complete root, although a second root
  // element there is ignored. Tags inside comments and CDATA do not count as elements.
  struct Case {
    std::string xml;
    const char* message;
  } cases[] = {
      {"</a>", "This file is not well-formed XML"},
      {"<a/></a>", "This file is not well-formed XML"},
      {"", "This file holds no XML element"},
      {"plain text <!-- <a/> --> <![CDATA[<b/>]]>", "This file holds no XML element"},
      {deep, "This file nests its elements too deeply to be read"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(test_support::failure([&] { velmar::f_vxp_parse(T(c.xml)); }), c.message) << c.xml.substr(0, 40);
}

TEST(XmlReader, SurrogateReferenceBecomesReplacementCharacterAndIsCounted) {
  // The report is an optional argument that collects the count. One surrogate stands in the
  // attribute and two in the text, 55296 being D800 in decimal, which makes three.
  velmar::XmlReport report;
  Value root = velmar::f_vxp_parse(T("<a b=\"&#xDFFF;\">&#xD800;&#55296;</a>"), &report);
  EXPECT_EQ(spelled(root), "a{b=\xEF\xBF\xBD}('\xEF\xBF\xBD\xEF\xBF\xBD')");
  EXPECT_EQ(report.surrogates, 3);
}

TEST(XmlReader, AccessorsAtTheirEdges) {
  Value absent = rt::node::absent();
  // The attribute k is repeated, and the first value must win. One c lies inside b and another is
  // a direct child, to tell a search of the whole subtree from one of the children.
  Value root = velmar::f_vxp_parse(T("<a k=\"1\" k=\"2\">1<b><c>2</c></b>3<d/><c>late</c></a>"));
  EXPECT_EQ(velmar::f_vxp_attr(absent, T("k")).text_view(), "");
  EXPECT_EQ(velmar::f_vxp_attr(root, T("k")).text_view(), "1");
  // A text node has no children to search, so looking for a child in it finds nothing and does not
  // fail.
  Value text_node = el::children_of(root).items().front();
  EXPECT_EQ(spelled(velmar::f_vxp_child(text_node, T("b"))), "?");
  Value children_list = velmar::f_vxp_children(absent, T("b"));
  EXPECT_TRUE(children_list.items().empty());
  // Joins the texts of the whole subtree in document order: 1, then 2 from inside b, 3 and late.
  EXPECT_EQ(velmar::f_vxp_text(root).text_view(), "123late");
  EXPECT_EQ(velmar::f_vxp_text(absent).text_view(), "");
  // The grandchild under b comes before the later child c.
  EXPECT_EQ(spelled(velmar::f_vxp_descendant(root, T("c"))), "c('2')");
  // Looks at direct children alone and so passes over the c inside b.
  EXPECT_EQ(spelled(velmar::f_vxp_child(root, T("c"))), "c('late')");
  // Gives b, d and the later c; the texts 1 and 3 are left out, and the nested c is not a direct
  // child.
  Value elements_list = velmar::f_vxp_elements(root);
  EXPECT_EQ(elements_list.items().size(), 3u);

  Value points = rt::r_text_points(T("abcabd"));
  // Positions count from the beginning of the text, not from the start of the search: from 1, "ab"
  // is found at 3. A needle that is not found gives the length, 6, as for "abd" from 4, whose one
  // occurrence begins at 3. An empty needle matches at the start.
  struct Find {
    int64_t start;
    const char* needle;
    int64_t at;
  } finds[] = {{0, "ab", 0}, {1, "ab", 3}, {0, "abd", 3}, {4, "abd", 6}, {0, "x", 6}, {0, "", 0}};
  for (const Find& f : finds)
    EXPECT_EQ(velmar::f_vxp_find(points, Value::native(f.start), T(f.needle)).as_native(), f.at) << f.needle;
}

}  // namespace
