// The text of a web page as the web view shows it: its title, its text without tags, scripts and
// styles (entities decoded, spaces collapsed), the colours its body names, and its links resolved
// against the page's address. Pages come from the network: any bytes are read, none trusted.
#pragma once

#include <optional>
#include <string>
#include <vector>

std::string webPageTitle(const std::string &html);
std::string webPageText(const std::string &html);
// The six hex digits the body's attribute ("text", "link") gives as its colour, if any.
std::optional<std::string> webPageBodyColor(const std::string &html, const std::string &attribute);
struct WebPageLink {
  std::string text; // the link's text, else its address
  std::string url;
};
std::vector<WebPageLink> webPageLinks(const std::string &html, const std::string &pageURL);
