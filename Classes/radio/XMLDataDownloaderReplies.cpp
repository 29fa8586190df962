// The station directory's replies read as lists: the XML documents the directory sends, with
// no state of the client's, so that they can be fed any bytes alone.
#include "Classes/radio/XMLDataDownloader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <memory>
#include <mutex>
#include <string_view>

namespace {

struct DocFree {
  void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};
struct XPathContextFree {
  void operator()(xmlXPathContext *c) const { xmlXPathFreeContext(c); }
};
struct XPathObjectFree {
  void operator()(xmlXPathObject *o) const { xmlXPathFreeObject(o); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;
using XPathObject = std::unique_ptr<xmlXPathObject, XPathObjectFree>;

// The reply as a document: read from memory with network access off, without substituting
// entities or loading a document type; refused (null) when it is no XML or carries a document
// type, whose entities and external references have no place in a directory reply.
Doc readDocument(const Data &body) {
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });
  if (body.empty() || body.size() > XMLDataDownloader::kMaxReplyBytes)
    return nullptr;
  // A document type is refused before it is parsed at all.
  std::string_view text(reinterpret_cast<const char *>(body.data()), body.size());
  if (text.find("<!DOCTYPE") != std::string_view::npos || text.find("<!ENTITY") != std::string_view::npos)
    return nullptr;
  Doc doc(xmlReadMemory(reinterpret_cast<const char *>(body.data()), int(body.size()), nullptr, nullptr,
                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc || doc->intSubset || doc->extSubset || !xmlDocGetRootElement(doc.get()))
    return nullptr;
  return doc;
}

// The element nodes an XPath selects in the document, in document order.
std::vector<xmlNode *> select(xmlDoc *doc, xmlNode *context, const char *xpath) {
  std::vector<xmlNode *> out;
  std::unique_ptr<xmlXPathContext, XPathContextFree> ctx(xmlXPathNewContext(doc));
  if (!ctx)
    return out;
  if (context)
    ctx->node = context;
  XPathObject result(xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(xpath), ctx.get()));
  if (!result || result->type != XPATH_NODESET || !result->nodesetval)
    return out;
  for (int i = 0; i < result->nodesetval->nodeNr; i++)
    out.push_back(result->nodesetval->nodeTab[i]);
  return out;
}

} // namespace

std::string XMLDataDownloader::convertStringWithKey_withElement(const std::string &xpath, xmlNode *element) {
  if (!element)
    return "";
  std::vector<xmlNode *> nodes = select(element->doc, element, xpath.c_str());
  if (nodes.empty())
    return "";
  xmlChar *content = xmlNodeGetContent(nodes.front());
  std::string text = content ? reinterpret_cast<const char *>(content) : "";
  xmlFree(content);
  size_t eq = text.rfind('=');
  return eq == std::string::npos ? text : text.substr(eq + 1);
}

Value XMLDataDownloader::stationsInReply(const Data &body, const std::string &tuneIn) {
  Doc doc = readDocument(body);
  std::vector<xmlNode *> stations = doc ? select(doc.get(), nullptr, "/*/station") : std::vector<xmlNode *>{};
  if (stations.empty())
    return Value();
  Value list = Value::array();
  for (xmlNode *station : stations) {
    Value d = Value::dictionary();
    for (const char *key : {"name", "id", "genre", "mt"})
      d.set(key, convertStringWithKey_withElement(std::string("@") + key, station));
    d.set("url", tuneIn);
    list.append(d);
  }
  return list;
}

Value XMLDataDownloader::genresInReply(const Data &body) {
  Doc doc = readDocument(body);
  if (!doc || select(doc.get(), nullptr, "/*/data").empty())
    return Value();
  Value list = Value::array();
  for (xmlNode *genre : select(doc.get(), nullptr, "/*/data[1]/genrelist[1]/genre")) {
    Value d = Value::dictionary();
    d.set("name", convertStringWithKey_withElement("@name", genre));
    d.set("id", convertStringWithKey_withElement("@id", genre));
    list.append(d);
  }
  return list;
}
